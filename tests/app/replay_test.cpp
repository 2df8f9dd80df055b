// Replays in the view: the player against replayRecording on a synthetic surgery, seeking, the step rate,
// the view handed over and back, and recordings that cannot be replayed.
#include <GL/glew.h>

#include "app/MainGLWidget.h"
#include "app/ReplayControls.h"
#include "app/SimulationHost.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "interaction/LightSource.h"
#include "render/VolumeRenderer.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "simulation/Recording.h"
#include "simulation/Replay.h"
#include "simulation/SimulationFixtures.h"
#include "sound/SoundModule.h"
#include "app/ViewSingletons.h"
#include "support/GLTestContext.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace tsr {
namespace {

using replay::ReplayPlayer;

// Records one synthetic surgery in memory, then checks that replaying it gives the same voxels
// however the playback is driven. The reference is replayRecording run straight through; the
// player is compared with it after playing, seeking and changing speed. The first fixture drives
// ReplayPlayer directly on a volume, the second goes through the widget, its panel and the running
// simulation host. Both keep a copy of the live volume from before the replay, since closing or
// refusing a replay must leave exactly that behind. The drills read a shared settings instance, so
// each fixture installs it in SetUp and removes it in TearDown.
constexpr const char* kDataset = "tessaroc-dataset 16";
constexpr int kN = 32;
constexpr std::uint64_t kSteps = 2500;  // longer than one frame's most steps

// Turns each density into one byte, the form in which the recording code takes the data set's
// bone. The start volume and every replay must be given the same bytes, or the recorded start
// won't fit.
std::vector<std::uint8_t> sessionBytes(const VolumeData& v) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(v.voxelCount()));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = valueToByte(v.density()[i]);
    return b;
}

std::vector<float> densityOf(const VolumeData& v) {
    return {v.density(), v.density() + v.voxelCount()};
}

// Compares bit for bit, with no tolerance, so a replay passes only if it repeats the same float
// results. The size is checked first, which keeps memcmp inside both buffers.
bool sameDensity(const VolumeData& v, const std::vector<float>& d) {
    return d.size() == static_cast<std::size_t>(v.voxelCount()) &&
           std::memcmp(v.density(), d.data(), d.size() * sizeof(float)) == 0;
}

// A surgery on a slab of bone, recorded: a dent drilled before it began, the camera turning half-way,
// wheel, bring-back and undo impulses. Built once.
struct Surgery {
    std::vector<std::uint8_t> base;  // the data set's bone volume
    std::vector<std::uint8_t> file;
    Recording recording;
    Matrix4 firstView, secondView;
};

// The static is initialised on the first call and shared by all later ones, so tests must treat it
// as read-only. A failed expectation in here is reported by whichever test called it first.
const Surgery& surgery() {
    static const Surgery made = [] {
        Surgery s;
        VolumeData live(1 << 16);
        test::flatBone(live, kN, 16);
        // The base is taken before the two voxels below are changed, so the recording's start
        // volume has to carry them as differences from the base. One is a value made from a byte,
        // the other a plain float.
        s.base = sessionBytes(live);
        live.setDensityAt(10, 10, 15, byteToValue(40));
        live.setDensityAt(11, 10, 15, 0.3f);
        RecordingHeader header;
        header.datasetVersion = kDataset;
        std::string error;
        EXPECT_TRUE(makeStartVolume(live, s.base, header.start, &error)) << error;
        RecordingWriter writer;
        writer.begin(header);

        s.firstView = Matrix4::translation(0.5f, 0.5f, 1.5f);
        s.secondView = Matrix4::translation(0.52f, 0.5f, 1.5f) * Matrix4::rotationY(0.05f);
        auto drill = test::sphereDrill();
        Simulation sim(*drill, live);
        StepInput current = test::drillingInput(s.firstView, true);
        for (std::uint64_t k = 0; k < kSteps; ++k) {
            // Input is sampled on every third step and held in between. The special steps 600, 900
            // and each multiple of 90 divide by 3, so none is skipped. The camera change at 1300
            // is first sampled at step 1302, and the drilling flag, true below 2000, first turns
            // false at step 2001.
            if (k % 3 == 0) {
                StepInput sample = test::drillingInput(k < 1300 ? s.firstView : s.secondView, k < 2000);
                const float t = static_cast<float>(k) / kSteps;
                sample.rayDirection = Vector3(0.15f * std::sin(8.0f * t), 0.1f * t, -1.0f);
                sample.wheelDelta = k % 90 == 0 ? 120.0f : 0.0f;
                sample.undo = k == 900;
                sample.bringBack = k == 600;
                current.merge(sample);
            }
            // The input is filed under the step about to run, so this must come before sim.step
            // raises the count. Written afterwards, each input would be replayed one step late.
            writer.add(sim.stepCount(), current);
            sim.step(current);
            // Wheel, undo and bring-back act once. Left set, the undo sampled at step 900 would be
            // applied again at 901 and 902, until the next sample.
            current.clearImpulses();
        }
        s.file = writer.bytesUpTo(sim.stepCount());
        // The tests play the recording as read back from its bytes, so writing and reading are
        // covered as well.
        EXPECT_TRUE(readRecording(s.file, kDataset, s.recording));
        return s;
    }();
    return made;
}

// The volume replayRecording leaves after `steps` steps (all of them by default).
std::vector<float> straightReplay(std::uint64_t steps = kSteps) {
    VolumeData v(1 << 16);
    test::flatBone(v, kN, 16);
    auto drill = test::sphereDrill();
    ReplayOptions options;
    // To stop early, progress is called after `steps` steps and returns false, which ends the
    // replay. For 600 that covers inputs 0 to 599, so the bring-back filed under step 600 has not
    // run yet. For the volume at step 0 use startVolume instead.
    if (steps < kSteps) {
        options.every = steps;
        options.progress = [](const Simulation&) { return false; };
    }
    const ReplayResult r = replayRecording(surgery().recording, surgery().base, *drill, v, options);
    EXPECT_EQ(r.steps, steps) << r.message;
    return densityOf(v);
}

// The volume a replay starts from.
std::vector<float> startVolume() {
    VolumeData v(1 << 16);
    test::flatBone(v, kN, 16);
    EXPECT_TRUE(applyStartVolume(surgery().recording.header.start, surgery().base, v, nullptr));
    return densityOf(v);
}

// ---- the player on its own ------------------------------------------------------------------------------

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Building the surgery creates a drill and a settings instance of its own, so it is done
        // before renderDrill sets up the ones this test uses.
        surgery();
        renderDrill = test::sphereDrill();  // sets the settings instance the drills read
        test::flatBone(live, kN, 16);
        // the live surgery drilled a little and has an undo history of its own
        live.setDensityAt(3, 4, 15, 0.1f);
        // Two voxel records and one batch of 2 form a small history that can be recognised when it
        // comes back after the replay.
        live.voxelUndoRing.push(VoxelRecord{1, 2, 3, 0.5f});
        live.voxelUndoRing.push(VoxelRecord{4, 5, 6, 0.25f});
        live.batchRing.push(2);
        liveDensity = densityOf(live);
    }
    // The instance is global to the process, so it is cleared to keep one test's settings out of
    // the next.
    void TearDown() override { ParameterSettings::setInstanceForTesting(nullptr); }

    // The player works directly on live, so live holds the replay's voxels until close. The caller
    // owns the player, which therefore goes before the fixture's volume and drill.
    std::unique_ptr<ReplayPlayer> opened() {
        auto p = std::make_unique<ReplayPlayer>(live, *renderDrill);
        std::string error;
        EXPECT_TRUE(p->open(surgery().recording, surgery().base, &error)) << error;
        return p;
    }

    VolumeData live{1 << 16};
    std::vector<float> liveDensity;
    std::unique_ptr<DrillingTool> renderDrill;
};

TEST_F(PlayerTest, PlaysToTheVolumeOfAStraightReplayAndGivesTheLiveOneBack) {
    const std::vector<float> expected = straightReplay();
    auto player = opened();
    EXPECT_EQ(player->endStep(), kSteps);
    EXPECT_FALSE(sameDensity(live, liveDensity)) << "the start volume replaces the live one";
    EXPECT_TRUE(live.voxelUndoRing.empty()) << "the replay's undo history starts empty";

    player->setSpeed(4.0);
    player->setPlaying(true);
    int frames = 0;
    // At 1000 steps a second, 0.1006 s at 4x is 402.4 steps. The fraction carries over, so the
    // third frame reaches 1207 with 403 steps. Six frames reach 2414 and the seventh does the last
    // 86. The limit of 100 ends the loop if playback never stops.
    for (; player->playing() && frames < 100; ++frames)
        EXPECT_LE(player->frame(0.1006, *renderDrill, Matrix4::identity()).stepsDone, 403u);
    EXPECT_EQ(frames, 7) << "about 402 steps a frame";
    EXPECT_EQ(player->position(), kSteps);
    EXPECT_FALSE(player->playing()) << "it stops at the end";
    EXPECT_TRUE(sameDensity(live, expected));

    // the drill is shown where the replay's head is, from the recorded camera or from the view's
    const SimSnapshot& s = player->state();
    EXPECT_EQ(player->recordedViewInverse(), surgery().secondView);
    // A frame of zero seconds runs no step but still places the drill. The identity passed here is
    // ignored while followCamera is set; the recorded camera is used.
    player->frame(0.0, *renderDrill, Matrix4::identity());
    EXPECT_EQ(renderDrill->position, transformPoint(surgery().secondView.inverse(), s.proxy));
    player->followCamera = false;
    const Matrix4 own = Matrix4::translation(0.1f, 0.2f, 2.0f);
    player->frame(0.0, *renderDrill, own);
    EXPECT_EQ(renderDrill->position, transformPoint(own.inverse(), s.proxy));
    EXPECT_EQ(renderDrill->size, s.burSize);

    player->close();
    EXPECT_FALSE(player->active());
    EXPECT_TRUE(sameDensity(live, liveDensity));
    ASSERT_EQ(live.voxelUndoRing.count(), 2);
    // The rings pop the newest entry first, so the record pushed last, with x = 4, comes out
    // before the one with x = 1.
    EXPECT_EQ(live.voxelUndoRing.pop().x, 4);
    EXPECT_EQ(live.voxelUndoRing.pop().x, 1);
    EXPECT_EQ(live.batchRing.pop(), 2);
}

TEST_F(PlayerTest, SeekingBackAndForthGivesTheVolumesOfAStraightReplay) {
    const std::vector<float> at600 = straightReplay(600), atEnd = straightReplay();
    auto player = opened();
    player->seek(1200);
    // finishSeek runs the remaining steps at once, without waiting for frames.
    player->finishSeek();
    EXPECT_EQ(player->position(), 1200u);
    const std::vector<float> at1200 = densityOf(live);

    // back: from the start again, then forwards over the frames that follow (the undo at 900 included)
    player->setPlaying(true);
    // Steps can't be run backwards, so the position drops to 0 at once and the following frames
    // run forwards to 600.
    player->seek(600);
    EXPECT_EQ(player->position(), 0u);
    EXPECT_TRUE(player->seeking());
    bool restarted = false;
    // frame must stand on the left of the ||. The other way round, the first restart would
    // short-circuit the call and the seek would never advance.
    for (int i = 0; player->seeking() && i < 1000; ++i)
        restarted = player->frame(0.5, *renderDrill, Matrix4::identity()).restarted || restarted;
    EXPECT_TRUE(restarted) << "the view learns that every cache is stale";
    EXPECT_EQ(player->position(), 600u) << "playing resumes only after the seek";
    EXPECT_TRUE(sameDensity(live, at600));

    // This reaches 1200 from 600 instead of from 0 and crosses the undo at 900, so the result must
    // not depend on the route taken.
    player->seek(1200);
    player->finishSeek();
    EXPECT_TRUE(sameDensity(live, at1200));
    player->seek(kSteps * 10);  // past the end: the end
    player->finishSeek();
    EXPECT_EQ(player->position(), kSteps);
    EXPECT_TRUE(sameDensity(live, atEnd));

    // No frame or finishSeek is needed here: going to step 0 only puts the start volume back.
    player->seek(0);
    EXPECT_TRUE(sameDensity(live, startVolume()));
    EXPECT_FALSE(player->seeking());
}

TEST_F(PlayerTest, PlayPauseAndSpeedSetTheStepRate) {
    struct Case {
        double speed;
        bool playing;
        std::vector<double> frames;  // elapsed seconds
        std::uint64_t steps;
    };
    // Steps are seconds * 1000 * speed, rounded down over the whole run. Four frames of 0.015625 s
    // at 0.25x give 3.90625 each, 15.625 together, so 15; rounding each frame would give 12.
    // Likewise 3 * 1.55 = 4.65 gives 4, not 3. In the last case 8000 steps are due, the frame is
    // cut at its maximum, and the zero-length frame after it shows that the rest isn't made up.
    const Case cases[] = {
        {1.0, true, {0.1006}, 100},
        {8.0, true, {0.0506}, 404},
        {2.0, false, {0.5, 0.5}, 0},
        {0.25, true, {0.015625, 0.015625, 0.015625, 0.015625}, 15},  // fractions carry over
        {0.5, true, {0.0031, 0.0031, 0.0031}, 4},
        {8.0, true, {1.0, 0.0}, ReplayPlayer::kMaxStepsPerFrame},  // a stall drops the lag
    };
    for (const Case& c : cases) {
        auto player = opened();
        player->setSpeed(c.speed);
        player->setPlaying(c.playing);
        for (double dt : c.frames) player->frame(dt, *renderDrill, Matrix4::identity());
        EXPECT_EQ(player->position(), c.steps) << c.speed << "x over " << c.frames.size() << " frames";
        // Closing puts the live volume back before the next case opens a new player on it.
        player->close();
    }
    // pausing keeps the position; the speed takes effect from the next frame
    auto player = opened();
    player->setPlaying(true);
    player->frame(0.1006, *renderDrill, Matrix4::identity());
    player->setPlaying(false);
    player->frame(0.1006, *renderDrill, Matrix4::identity());
    EXPECT_EQ(player->position(), 100u);
    player->setPlaying(true);
    player->setSpeed(2.0);
    player->setSpeed(-1.0);  // refused
    // 100 steps from the first frame plus 201 from 0.1006 s at 2x make 301. Counting the paused
    // frame would have added about 100 more.
    player->frame(0.1006, *renderDrill, Matrix4::identity());
    EXPECT_EQ(player->position(), 301u);
}

TEST_F(PlayerTest, ARecordingOfAnotherVolumeSizeChangesNothing) {
    VolumeData other(1 << 16);
    test::flatBone(other, 16, 8);
    ReplayPlayer player(other, *renderDrill);
    const std::vector<float> before = densityOf(other);
    std::string error;
    // The recording is for 32 voxels a side and this volume has 16, so open must refuse before it
    // writes any voxel.
    EXPECT_FALSE(player.open(surgery().recording, sessionBytes(other), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(player.active());
    EXPECT_TRUE(sameDensity(other, before));
    // nothing to play, and nothing happens when asked to
    player.setPlaying(true);
    EXPECT_EQ(player.frame(1.0, *renderDrill, Matrix4::identity()).stepsDone, 0u);
    EXPECT_TRUE(sameDensity(other, before));
}

// ---- the view ------------------------------------------------------------------------------------------

class ReplayViewTest : public test::GLTest, protected test::ViewSingletons {
protected:
    void SetUp() override {
        GLTest::SetUp();
        // The recording is built before the singletons are installed, because building it sets up
        // a drill and settings of its own.
        surgery();
        auto drill = test::sphereDrill();  // installs default settings for its constructor
        auto settings = std::make_unique<ParameterSettings>("../Settings/replay_test.xml");
        // Switched on so that the test can see a replay turn it off and closing restore it.
        settings->use_background = true;
        installSingletons("replay_test", std::move(settings), std::move(drill));

        // the data set the recordings refer to
        {
            // The inner scope closes the stream, so the version line is on disk before a replay
            // looks for it.
            std::ofstream version("../Data/generator_version.txt");
            version << kDataset << "\n";
        }
        writeFile(kRecording, surgery().file);

        window_ = std::make_unique<QMainWindow>();
        form.setupUi(window_.get());
        view = new MainGLWidget();
        // Adding the view to the layout gives it a parent in the window, so window_ deletes it and
        // the plain pointer must not be used after that.
        form.gridLayout->addWidget(view);
        view->setForm(&form, window_.get());
        // Replaces the file dialog, which would block the test. dialogPath is read at each call,
        // so a test can change it between openings.
        view->dialogs.getOpenFileName = [this](const QString&, const QString& dir, const QString& filter) {
            ++dialogsOpened;
            EXPECT_EQ(dir, "../Sessions");
            EXPECT_EQ(filter, "Recording (*.tsrrec)");
            return dialogPath;
        };
        view->renderer = std::make_unique<VolumeRenderer>();

        // the host keeps the data set's bone the replay starts from
        test::flatBone(store, kN, 16);
        view->volume = &store;
        // The host is created while the store is still untouched bone. Drilling the voxel below
        // first would make it part of the bone that replays start from.
        view->simulation = std::make_unique<SimulationHost>(store, *drill_, nullptr);
        store.setDensityAt(5, 5, 15, 0.2f);  // the live surgery's own drilling
        liveDensity = densityOf(store);
        // Counts events instead of passing them to the host, so the live simulation gets no
        // drilling input and liveDensity stays a valid reference.
        input_->drillEventSink = [this](QMouseEvent*, QWheelEvent*, QTabletEvent*, EventKind) {
            ++liveEvents;
        };
        // Started last, because from here on the host's thread works on the store that was just
        // copied.
        view->simulation->start();
    }

    void TearDown() override {
        // The replay is closed while the view and host it hands back to still exist. The host then
        // goes before the window that owns the view, and the singletons go last.
        replay::closeReplay(*view);
        // No event loop runs here, so objects released with deleteLater are destroyed only when
        // these events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view->simulation.reset();
        window_.reset();
        uninstallSingletons();
    }

    static void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    bool hostRunning() const { return view->simulation->thread().running(); }
    // The limit turns a seek that never finishes into a failed check instead of a hang.
    void frameUntilSought() {
        for (int i = 0; i < 1000 && replay::player(*view)->seeking(); ++i) replay::frame(*view);
    }

    static constexpr const char* kRecording = "../Sessions/replay_test.tsrrec";
    MainWindowForm form;
    MainGLWidget* view = nullptr;
    QString dialogPath = kRecording;
    int dialogsOpened = 0;
    int liveEvents = 0;
    VolumeData store{1 << 16};
    std::vector<float> liveDensity;
    std::unique_ptr<QMainWindow> window_;
};

TEST_F(ReplayViewTest, ReplayTakesOverTheViewAndGivesItBack) {
    replay::openReplay(*view);
    EXPECT_EQ(dialogsOpened, 1);
    ASSERT_TRUE(replay::active(*view));
    replay::ReplayPanel* panel = replay::panel(*view);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(hostRunning()) << "the live simulation waits";
    EXPECT_TRUE(sameDensity(store, startVolume())) << "the recording's start on the live simulation's bone";
    EXPECT_TRUE(form.statusbar->currentMessage().startsWith("Replaying"));
    EXPECT_FALSE(form.actionLoad->isEnabled());
    EXPECT_FALSE(form.actionActionReset->isEnabled());
    EXPECT_FALSE(settings_->use_background) << "the volume is shown, not the skin";
    // The event pointers are null, so the sink installed during a replay must not dereference
    // them.
    input_->drillEventSink(nullptr, nullptr, nullptr, Press);
    EXPECT_EQ(liveEvents, 0) << "drill events do not queue up for the live simulation";

    // the picture takes the recording's mode and camera
    const RenderInputs shown = view->renderer->inputSource()();
    EXPECT_EQ(shown.mode, 1);
    EXPECT_EQ(shown.viewInverse, surgery().firstView);

    // play at 8x: the steps follow the wall clock
    panel->speedBox->setCurrentIndex(5);
    EXPECT_EQ(replay::player(*view)->speed(), 8.0);
    panel->playButton->click();
    EXPECT_EQ(panel->playButton->text(), "Pause");
    replay::frame(*view);
    // Gives the second frame some elapsed time: 30 ms at 8x is about 240 steps. Only wide bounds
    // are checked, because a sleep may last longer than asked.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    replay::frame(*view);
    const ReplayPlayer& player = *replay::player(*view);
    EXPECT_GT(player.position(), 0u);
    EXPECT_LE(player.position(), 2000u);
    EXPECT_EQ(drill_->position, transformPoint(surgery().firstView.inverse(), player.state().proxy));
    panel->playButton->click();
    EXPECT_FALSE(player.playing());

    // the slider seeks; the time label follows
    panel->slider->setValue(2100);
    EXPECT_TRUE(player.seeking());
    frameUntilSought();
    EXPECT_EQ(player.position(), 2100u);
    panel->refresh();
    // 2100 and 2500 steps are 2.1 and 2.5 seconds, and both are cut to whole seconds.
    EXPECT_EQ(panel->timeLabel->text(), "0:02 / 0:02");
    EXPECT_EQ(view->renderer->inputSource()().viewInverse, surgery().secondView);
    panel->cameraBox->setChecked(false);
    EXPECT_EQ(view->renderer->inputSource()().viewInverse, input_->viewInverse());

    panel->closeButton->click();
    EXPECT_FALSE(replay::active(*view));
    EXPECT_EQ(replay::panel(*view), nullptr);
    EXPECT_FALSE(replay::frame(*view)) << "the live frame runs again";
    EXPECT_TRUE(sameDensity(store, liveDensity));
    EXPECT_TRUE(hostRunning());
    EXPECT_TRUE(form.actionLoad->isEnabled());
    EXPECT_TRUE(settings_->use_background);
    // The same call as during the replay now raises the count, so the original sink is back in
    // place.
    input_->drillEventSink(nullptr, nullptr, nullptr, Press);
    EXPECT_EQ(liveEvents, 1);
    EXPECT_EQ(view->renderer->inputSource()().viewInverse, input_->viewInverse());
}

TEST_F(ReplayViewTest, ARecordingThatCannotBeReplayedGivesOneNoticeAndChangesNothing) {
    // The first half of a good file: it starts like a recording but breaks off.
    std::vector<std::uint8_t> damaged(surgery().file.begin(),
                                      surgery().file.begin() + surgery().file.size() / 2);
    // Builds a well-formed recording of a single step, so that only the data set name or the size
    // can be the reason for refusing it.
    auto madeFor = [](const std::string& dataset, int dim) {
        RecordingHeader h;
        h.datasetVersion = dataset;
        h.start.dimX = h.start.dimY = h.start.dimZ = dim;
        RecordingWriter w;
        w.begin(h);
        w.add(0, StepInput());
        return w.bytesUpTo(10);
    };
    const std::vector<std::uint8_t> notARecording = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"damaged", damaged, ""},
        {"not a recording", notARecording, "not a surgery recording"},
        {"another data set", madeFor("tessaroc-dataset 15", kN), "data set"},
        {"another volume size", madeFor(kDataset, 16), "16 x 16 x 16"},
    };
    for (const Case& c : cases) {
        writeFile("../Sessions/bad.tsrrec", c.bytes);
        dialogPath = "../Sessions/bad.tsrrec";
        // The counter is compared before and after, so both a missing notice and a second one fail
        // the check.
        const int notices = view->noticeGeneration;
        replay::openReplay(*view);
        EXPECT_EQ(view->noticeGeneration, notices + 1) << c.what;
        const QString message = form.statusbar->currentMessage();
        EXPECT_TRUE(message.contains("cannot be replayed")) << c.what << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << c.what << ": " << message.toStdString();
        EXPECT_FALSE(replay::active(*view)) << c.what;
        EXPECT_EQ(replay::panel(*view), nullptr) << c.what;
        EXPECT_TRUE(sameDensity(store, liveDensity)) << c.what;
        EXPECT_TRUE(hostRunning()) << c.what;
        EXPECT_TRUE(form.actionLoad->isEnabled()) << c.what;
    }

    // a missing file, or a data set without its version line
    dialogPath = "../Sessions/no_such.tsrrec";
    replay::openReplay(*view);
    EXPECT_TRUE(form.statusbar->currentMessage().contains("cannot open"));
    // The recording used next is the good one, so the refusal can only come from the missing
    // version file. SetUp writes that file again for the next test.
    std::remove("../Data/generator_version.txt");
    dialogPath = kRecording;
    replay::openReplay(*view);
    EXPECT_TRUE(form.statusbar->currentMessage().contains("version"));
    EXPECT_FALSE(replay::active(*view));
    EXPECT_TRUE(sameDensity(store, liveDensity));

    // a cancelled dialog says nothing
    const int notices = view->noticeGeneration;
    // An empty path is what Qt's file dialog returns when the user cancels.
    dialogPath.clear();
    replay::openReplay(*view);
    EXPECT_EQ(view->noticeGeneration, notices);
}

}  // namespace
}  // namespace tsr
