// The program's feedback on a real view: the Records action and the warning count in the form, the
// trainee's name asked at Start Surgery (cancel keeps the surgery from starting, the last name offered
// again), and a surgery that removed no bone leaves no record.
#include <GL/glew.h>

#include "app/MainGLWidget.h"
#include "app/SessionControls.h"
#include "app/SimulationHost.h"
#include "app/TraineeFeedback.h"
#include "app/ViewSingletons.h"
#include "render/VolumeRenderer.h"
#include "simulation/SimulationFixtures.h"
#include "support/GLTestContext.h"
#include "volume/VolumeData.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tsr {
namespace {

class FeedbackTest : public test::GLTest, protected test::ViewSingletons {
protected:
    void SetUp() override {
        GLTest::SetUp();
        QDir("../Records").removeRecursively();
        QDir("../Sessions/autosave").removeRecursively();
        auto drill = test::sphereDrill();
        auto settings = std::make_unique<ParameterSettings>("../Settings/feedback_test.xml");
        settings->use_background = true;
        installSingletons("feedback_test", std::move(settings), std::move(drill));
        window_ = std::make_unique<QMainWindow>();
        form.setupUi(window_.get());
        view = new MainGLWidget();
        form.gridLayout->addWidget(view);
        view->setForm(&form, window_.get());
        view->renderer = std::make_unique<VolumeRenderer>();
        test::flatBone(store, 32, 16);
        view->volume = &store;
        view->simulation = std::make_unique<SimulationHost>(store, *drill_, nullptr);
        view->simulation->start();
        view->dialogs.getText = [this](const QString& caption, const QString& label, const QString& initial) {
            asked << caption + "|" + label + "|" + initial;
            return answer;
        };
        feedback = feedback::install(*view, window_.get());
    }

    void TearDown() override {
        view->simulation.reset();
        window_.reset();
        uninstallSingletons();
    }

    MainWindowForm form;
    MainGLWidget* view = nullptr;
    VolumeData store{1 << 16};
    std::unique_ptr<QMainWindow> window_;
    feedback::TraineeFeedback* feedback = nullptr;
    QStringList asked;
    QString answer;
};

TEST_F(FeedbackTest, TheFormGetsTheRecordsActionAndTheWarningCount) {
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback::install(*view, window_.get()), feedback) << "one per view";
    EXPECT_EQ(feedback::of(*view), feedback);
    const QList<QAction*> actions = form.menuHelo->actions();
    const int records = static_cast<int>(actions.indexOf(window_->findChild<QAction*>("actionRecords")));
    ASSERT_GE(records, 0);
    EXPECT_EQ(actions.at(records)->text(), "Records...");
    EXPECT_EQ(actions.at(records + 1), form.actionExit);
    ASSERT_NE(feedback->warningLabel(), nullptr);
    EXPECT_EQ(feedback->warningLabel()->text(), "Warnings shown: 0");
    session_->currentRecord().warnings = 3;
    feedback->frame(nullptr);
    EXPECT_EQ(feedback->warningLabel()->text(), "Warnings shown: 3");
    ASSERT_NE(feedback->store(), nullptr);
    EXPECT_TRUE(QFile::exists("../Records/records.sqlite"));
}

TEST_F(FeedbackTest, StartSurgeryAsksForTheTraineeAndRemembersTheName) {
    answer = QString();  // cancelled
    view->togglePause();
    EXPECT_EQ(input_->mode, Paused);
    EXPECT_FALSE(view->simulation->surgeryActive());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0), "Start Surgery|Trainee's name:|");

    answer = "  Ada   Lovelace ";
    view->togglePause();
    EXPECT_NE(input_->mode, Paused);
    EXPECT_TRUE(view->simulation->surgeryActive());
    EXPECT_EQ(feedback->trainee(), "Ada Lovelace");
    view->togglePause();  // pause
    view->togglePause();  // resume: the same surgery, no question
    EXPECT_EQ(asked.size(), 2);

    // nothing was drilled: the reset leaves no record, and the next surgery offers the last name
    view->togglePause();
    view->resetSession();
    EXPECT_FALSE(feedback->reportsRunning());
    EXPECT_TRUE(feedback->store()->list(records::Query{}).empty());
    EXPECT_FALSE(view->simulation->surgeryActive());
    answer = "";
    view->togglePause();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked.at(2), "Start Surgery|Trainee's name:|Ada Lovelace");
    EXPECT_EQ(feedback->trainee(), "Unnamed trainee");

    // a program started later offers the name kept in the records folder
    QFile kept("../Records/last_trainee.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(kept.readAll()).trimmed(), "Unnamed trainee");
}

TEST_F(FeedbackTest, AFinishedSurgeryIsKeptWithItsFilesAndStoredEvenWhenItCannotBeAssessed) {
    answer = "Ben";
    view->togglePause();
    ASSERT_TRUE(view->simulation->surgeryActive());
    // the bur pressed into the slab, spinning, until it has cut
    StepInput in = test::drillingInput(Matrix4::translation(0.5f, 0.5f, 1.5f), true);
    for (int i = 0; i < 400 && view->simulation->thread().snapshot().removalSteps == 0; ++i) {
        in.wheelDelta = i % 20 == 0 ? 120.0f : 0.0f;
        view->simulation->thread().push(InputSample{SimulationThread::now(), in});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(view->simulation->thread().snapshot().removalSteps, 0u);
    session_->currentRecord().warnings = 2;
    view->togglePause();
    view->resetSession();  // the end of the surgery: kept, then assessed in the background
    ASSERT_TRUE(feedback->reportsRunning());
    feedback->collectReports(true);

    const auto stored = feedback->store()->list(records::Query{});
    ASSERT_EQ(stored.size(), 1u);
    const records::TraineeRecord& r = stored.front();
    EXPECT_EQ(r.trainee, "Ben");
    EXPECT_EQ(r.warnings, 2);
    EXPECT_TRUE(r.sessionPath.startsWith("../Records/") && r.sessionPath.endsWith("_Ben.vd"))
        << r.sessionPath.toStdString();
    EXPECT_TRUE(QFile::exists(r.sessionPath));
    EXPECT_TRUE(QFile::exists(r.recordingPath));
    // this scratch tree has no data set: the record says why it has no score, and no report is claimed
    EXPECT_FALSE(r.score.has_value());
    EXPECT_TRUE(r.note.startsWith("no assessment: ")) << r.note.toStdString();
    EXPECT_TRUE(r.reportHtmlPath.isEmpty());
    EXPECT_NE(form.statusbar->currentMessage().indexOf("could not be assessed"), -1)
        << form.statusbar->currentMessage().toStdString();
    // kept for the records, so no autosave as well
    EXPECT_TRUE(QDir("../Sessions/autosave").entryList({"*.tsrrec"}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tsr
