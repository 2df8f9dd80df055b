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
#include <QProcess>
#include <QRegularExpression>
#include <QMainWindow>
#include <QSplashScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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

// ---- refused start-ups: the real program in a scratch run tree with one file taken away ----------------

namespace fs = std::filesystem;

/// Mirrors `real` into `copy` by symbolic links, leaving out `omitted` (relative to `real`): only the
/// directories on its way are made for real.
void mirrorWithout(const fs::path& real, const fs::path& copy, const fs::path& omitted) {
    fs::create_directories(copy);
    const fs::path first = omitted.empty() ? fs::path() : *omitted.begin();
    for (const fs::directory_entry& entry : fs::directory_iterator(real)) {
        const fs::path name = entry.path().filename();
        if (name != first) {
            fs::create_symlink(entry.path(), copy / name);
            continue;
        }
        const fs::path rest = omitted.lexically_relative(first);
        if (rest.empty() || rest == ".") continue;  // the omitted entry itself
        mirrorWithout(entry.path(), copy / name, rest);
    }
}

struct RefusedStart {
    int exitCode = -1;
    bool crashed = false;
    QStringList ourLines;  // stderr lines of the program's own ("tessaroc: ...")
    std::string log;
    // the wave backend's file was finished: its RIFF size is written only when the device is closed
    bool soundReleased = false;
};

/// Starts the real program in a run tree without `omitted` (relative to the run tree), with OpenAL Soft's
/// wave writer as its sound device.
RefusedStart startWithout(const std::string& omitted) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString(), run = TSR_RUN_DIR;
    mirrorWithout(run, root, omitted);
    // the program writes into bin/ and Settings/: those are its own
    for (const char* own : {"bin", "Settings", "Sessions", "Screenshots"}) {
        if (fs::is_symlink(root / own)) fs::remove(root / own);
        fs::create_directories(root / own);
    }
    fs::copy_file(run / "Settings/default_settings.xml", root / "Settings/default_settings.xml");
    const fs::path alhome = root / "alhome";
    fs::create_directories(alhome);
    const std::string conf =
        "[general]\ndrivers = wave\n[wave]\nfile = " + (alhome / "played.wav").string() + "\n";
    std::ofstream(alhome / ".alsoftrc") << conf;
    std::ofstream(alhome / "alsoft.conf") << conf;

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"HOME", "XDG_CONFIG_DIRS", "XDG_CONFIG_HOME"})
        env.insert(key, QString::fromStdString(alhome.string()));
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString((root / "bin").string()));
    program.start(QString::fromStdString((run / "bin/tessaroc").string()), {});
    RefusedStart out;
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        return out;
    }
    out.crashed = program.exitStatus() != QProcess::NormalExit;
    out.exitCode = out.crashed ? -1 : program.exitCode();
    for (const QString& line : QString::fromLocal8Bit(program.readAllStandardError()).split('\n'))
        if (line.startsWith("tessaroc: ")) out.ourLines << line;
    out.log = readFile((root / "bin/logfile.txt").string());
    const std::string wave = readFile((alhome / "played.wav").string());
    if (wave.size() > 8) {
        const auto* b = reinterpret_cast<const unsigned char*>(wave.data());
        const std::uint32_t riffSize = b[4] | b[5] << 8 | b[6] << 16 | static_cast<std::uint32_t>(b[7]) << 24;
        out.soundReleased = riffSize == wave.size() - 8;
    }
    return out;
}

TEST(RefusedStartUp, MissingFilesEndTheProgramWithStatusOneAndOneLineNamingThem) {
    struct Case {
        const char* omitted;
        const char* named;  // in the stderr line
    } cases[] = {
        {"Data/Ear_From_ZBrush_jvq.OBJ", "Ear_From_ZBrush_jvq.OBJ"},
        {"Data/cloth_1_apr.obj", "cloth_1_apr.obj"},
        {"Data/PolygonData/drilling_handle_2.ASE", "PolygonData"},  // the bur mesh alone is optional
        {"Data/voxel_data.vdf", "voxel_data.vdf"},                  // after the simulation thread started
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omitted);
        const RefusedStart run = startWithout(c.omitted);
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.soundReleased);
        ASSERT_EQ(run.ourLines.size(), 1) << run.ourLines.join('\n').toStdString();
        EXPECT_TRUE(run.ourLines[0].contains(c.named)) << run.ourLines[0].toStdString();
        EXPECT_NE(run.log.find("Start-up aborted: "), std::string::npos);
    }
}

// The sound thread is stopped and OpenAL released before the exit: an exit while it mixed could abort.
TEST(RefusedStartUp, MissingShaderWithSoundPlayingExitsWithStatusOneEveryTime) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const RefusedStart run = startWithout("Shaders/sceneShader.cg");
        EXPECT_TRUE(run.soundReleased);
        EXPECT_FALSE(run.crashed);
        ASSERT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.ourLines.size(), 1) << run.ourLines.join('\n').toStdString();
        EXPECT_TRUE(run.ourLines[0].contains("sceneShader.cg")) << run.ourLines[0].toStdString();
    }
}

}  // namespace
}  // namespace tsr
