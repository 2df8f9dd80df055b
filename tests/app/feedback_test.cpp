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

#include <gtest/gtest.h>

namespace tsr {
namespace {

class FeedbackTest : public test::GLTest, protected test::ViewSingletons {
protected:
    void SetUp() override {
        GLTest::SetUp();
        QDir("../Records").removeRecursively();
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

}  // namespace
}  // namespace tsr
