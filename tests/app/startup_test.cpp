// The real view on the generated data set: the splash passes while the hidden view sets up GL and runs
// its intro, the first frames once shown, and screenshots read from the view's own framebuffer.
#include <GL/glew.h>

#include "app/MainGLWidget.h"
#include "app/StartUp.h"
#include "app/Wiring.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/Log.h"

#include <QDir>
#include <QRegularExpression>
#include <QMainWindow>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tsr {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// One program start for the whole suite: the singletons live until the process ends.
class StartUpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(QFile::exists("../Data/voxel_data.vdf")) << "generate the data set first";
        log = new Log("app_startup_log.txt", "app_startup_shader_log.txt");  // the run tree's logs stay
        Log::setInstanceForTesting(log);
        window = new QMainWindow;
        form = new MainWindowForm;
        form->setupUi(window);
        window->winId();
        view = new MainGLWidget;
        form->gridLayout->addWidget(view);
        view->setForm(form, window);
        wireMainWindow(*view, *window);
        QSplashScreen splash;
        QObject::connect(&splash, &QSplashScreen::messageChanged,
                         [](const QString& message) { splashMessages << message; });
        splash.show();
        runSplashPasses(splash, *view);
        splash.hide();
        window->show();
        for (int i = 0; i < 600 && view->introActive; ++i) QTest::qWait(20);
        QTest::qWait(300);  // a few frames after the intro
    }
    static void TearDownTestSuite() {
        view->updateTimer->stop();
        delete window;
        delete form;
        QFile::remove("app_startup_log.txt");
        QFile::remove("app_startup_shader_log.txt");
    }

    static inline Log* log = nullptr;
    static inline QMainWindow* window = nullptr;
    static inline MainWindowForm* form = nullptr;
    static inline MainGLWidget* view = nullptr;
    static inline QStringList splashMessages;
};

TEST_F(StartUpTest, SplashShowsTheIntroWhileTheHiddenViewLoads) {
    // nine passes, each showing the step the intro has reached: GL set-up first, the volume at step 2
    ASSERT_EQ(splashMessages.size(), 9);
    EXPECT_EQ(splashMessages.first(), "   Initializing");
    int previous = 0;
    bool loading = false;
    for (const QString& message : splashMessages) {
        // the turning bar repeats its texts: take the first step at or after the previous one
        int step = previous;
        while (step < 10 && splashMessage(step, {}) != message) ++step;
        ASSERT_LT(step, 10) << "out of order: " << message.toStdString();
        previous = step;
        loading = loading || message.endsWith("Loading Data");
    }
    EXPECT_TRUE(loading);
    EXPECT_TRUE(view->glReady);
    EXPECT_NE(view->volume, nullptr);
    EXPECT_FALSE(view->introActive);
    EXPECT_EQ(view->introStep, 11);
    EXPECT_GT(view->tickCount, 0);
    EXPECT_EQ(InputManager::instance().mode, Paused);
    EXPECT_TRUE(view->guiSynced);
    const std::string text = readFile("app_startup_log.txt");
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find("updating QT gui:"), std::string::npos);
}

TEST_F(StartUpTest, ScreenshotIsTheViewWithTheWatermark) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    view->screenshotDir = QDir(dir.path());
    view->grabFrameBuffer();
    const QStringList files = QDir(dir.path()).entryList({"*.bmp"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(R"(^\d\d_[A-Z][a-z][a-z]_\d{4}_\d\d_\d\d_\d\d\.bmp$)").match(files[0]).hasMatch());
    const QImage shot(QDir(dir.path()).filePath(files[0]));
    ASSERT_EQ(shot.size(), view->pixelSize());
    const QImage mark = view->watermark.convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(mark.isNull());
    const int y0 = shot.height() - mark.height() - 20;
    int outside = 0;
    for (int y = 0; y < mark.height(); ++y) {
        for (int x = 0; x < mark.width(); ++x) {
            const QRgb s = shot.pixel(25 + x, y0 + y), m = mark.pixel(x, y);
            if (qRed(s) < qRed(m) / 2 || qGreen(s) < qGreen(m) / 2 || qBlue(s) < qBlue(m) / 2) ++outside;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(qAlpha(shot.pixel(shot.width() / 2, shot.height() / 2)), 255);
    EXPECT_TRUE(form->statusbar->currentMessage().startsWith("Screenshot saved to"));
}

TEST_F(StartUpTest, ScreenshotThatCannotBeWrittenSaysSo) {
    view->screenshotDir = QDir("/nonexistent-tessaroc-dir");
    view->grabFrameBuffer();
    EXPECT_TRUE(form->statusbar->currentMessage().contains("could not be saved"));
    EXPECT_NE(readFile("app_startup_log.txt").find("Screenshot failed"), std::string::npos);
}

TEST_F(StartUpTest, NarrowViewIsSavedWithoutTheWatermark) {
    view->setFixedWidth(view->watermark.width() + 20);  // narrower than the mark plus its margin
    for (int i = 0; i < 100 && view->pixelSize().width() != view->watermark.width() + 20; ++i)
        QTest::qWait(20);
    ASSERT_EQ(view->pixelSize().width(), view->watermark.width() + 20);
    QTemporaryDir dir;
    view->screenshotDir = QDir(dir.path());
    view->grabFrameBuffer();
    const QStringList files = QDir(dir.path()).entryList({"*.bmp"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QImage(QDir(dir.path()).filePath(files[0])).width(), view->watermark.width() + 20);
    view->setMinimumWidth(0);
    view->setMaximumWidth(QWIDGETSIZE_MAX);
}

}  // namespace
}  // namespace tsr
