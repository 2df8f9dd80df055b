/*
 * Drives view, light and pen handling with hand-made Qt events and a frame timer whose dt the
 * tests choose, so that expected angles and shifts can be worked out by hand. Events enter through
 * handleEvent and time passes through update; the results are read straight from the interactor's
 * and the light's fields. Settings, timer and light are process-wide instances that must be
 * installed before use and removed before the objects behind them die.
 */
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drilling/DrillingTool.h"
#include "interaction/InputManager.h"
#include "interaction/Interactor.h"
#include "interaction/LightSource.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"

namespace tsr {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Settings, frame timer and light installed for the test; the interactor has no drill.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two limits differ in size as well as sign, so a clamp to the wrong one shows.
        settings.max_elevation_angle = 1.0f;
        settings.min_elevation_angle = -0.5f;
        settings.initial_rotation = 0.5f;
        settings.initial_elevation = 0.2f;
        settings.initialTranslation = Vector3(0.0f, 0.0f, -2.0f);
        settings.initialPivotPosition = Vector3(-0.5f, -0.5f, -0.5f);
        settings.start_operation_rotation = 1.5f;
        settings.start_operation_elevation = 0.4f;
        settings.start_operation_translation = Vector3(0.1f, 0.0f, -1.5f);
        // With this value the transitions below need one second of ticks: nine ticks of 0.1 give
        // progress 0.9.
        settings.navigation_time = 0.5;
        settings.light_source_headmounted = false;
        ParameterSettings::setInstanceForTesting(&settings);
        FrameTimer::setInstanceForTesting(&timer);
        timer.dt = 0.1;
        light = std::make_unique<LightSource>();
        LightSource::setInstanceForTesting(light.get());
        manager = std::make_unique<InputManager>(std::make_unique<MouseInteractor>(nullptr, light.get()));
        // Borrowed from the manager, which owns the interactor; valid only as long as the manager
        // lives.
        nav = manager->interactor.get();
    }
    // The installed pointers refer to members of this fixture, so they are cleared here, before
    // those members are destroyed.
    void TearDown() override {
        LightSource::setInstanceForTesting(nullptr);
        FrameTimer::setInstanceForTesting(nullptr);
        ParameterSettings::setInstanceForTesting(nullptr);
    }

    // The dt stays in force after the call, so later events in the same test are scaled by it too.
    void tick(double dt) {
        timer.dt = dt;
        manager->update(512, 512, 512, 512, 0, 0, 0, 0);
    }
    // A move has no button that caused it, hence NoButton; the buttons held down go into the state
    // argument. The event lives on the stack and ends with this call.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButtons buttons, EventKind kind) {
        QMouseEvent e(type, pos, pos, Qt::NoButton, buttons, Qt::NoModifier);
        manager->handleEvent(&e, nullptr, nullptr, kind);
    }
    // The delta goes in as angle delta, where 120 is one notch of a common wheel; the pixel delta
    // stays null.
    void wheel(int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        manager->handleEvent(nullptr, &e, nullptr, Wheel);
    }

    ParameterSettings settings;
    FrameTimer timer;
    std::unique_ptr<LightSource> light;
    std::unique_ptr<InputManager> manager;
    Interactor* nav = nullptr;
};

TEST_F(NavigationTest, RotationWrapsIntoZeroToTwoPi) {
    struct Case {
        double start, drag, dt;
    };
    // rotate() turns by -0.1 * dt * drag; large drags leave [0, 2π) by more than one turn
    const Case cases[] = {{0.001, 1.0, 0.1},
                          {kTwoPi - 0.001, -1.0, 0.1},
                          {0.0, -1000.0, 1.0},
                          {0.0, 1000.0, 1.0},
                          {3.0, -5000.0, 0.7},
                          {kTwoPi - 1e-17, 0.0, 0.1},
                          {0.0, 10 * kTwoPi / 0.1 / 0.1, 0.1}};
    // Drag -1000 at dt 1 turns by +100, which is 15 full turns and 5.752. The first case gives
    // 0.001 - 0.01 = -0.009 and must come back just below 2π. Subtracting 1e-17 is lost in a
    // double, so that case starts at 2π itself and must become 0 without any drag.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " drag " << c.drag);
        timer.dt = c.dt;
        nav->rotation = c.start;
        nav->rotate(c.drag);
        EXPECT_GE(nav->rotation, 0.0);
        EXPECT_LT(nav->rotation, kTwoPi);
        const double turned = c.start - 0.1 * c.dt * c.drag;
        // remainder() gives the signed distance to the nearest multiple of 2π, so a result just
        // above 0 still matches an expected angle just below 2π.
        EXPECT_NEAR(std::remainder(nav->rotation - turned, kTwoPi), 0.0, 1e-9);
    }
}

TEST_F(NavigationTest, ElevationStaysWithinLimits) {
    // At dt 0.1 this drag would add 0.1 * 0.1 * 1000 = 10 to the elevation, far past the upper
    // limit; the opposite drag then overshoots the lower one.
    nav->elevate(-1000.0);
    EXPECT_FLOAT_EQ(nav->elevation, 1.0);
    nav->elevate(1000.0);
    EXPECT_FLOAT_EQ(nav->elevation, -0.5);
}

TEST_F(NavigationTest, WheelChangesOnlyDepthIndependentOfFrameTime) {
    manager->setMode(Navigate);
    const Vector3 before = nav->translation;
    for (double dt : {0.01, 0.9}) {
        timer.dt = dt;
        wheel(120);
    }
    EXPECT_FLOAT_EQ(nav->translation.x(), before.x());
    EXPECT_FLOAT_EQ(nav->translation.y(), before.y());
    // One notch moves the depth by 0.25 * 120 / 1024, about 0.0293, whether dt is 0.01 or 0.9; two
    // notches give about 0.0586.
    EXPECT_NEAR(nav->translation.z(), before.z() + 2 * 0.25 * 120.0 / 1024.0, 1e-6);
    // No drag may be left pending, or the wheel would also shift or turn the view.
    EXPECT_EQ(nav->dx, 0.0);
    EXPECT_EQ(nav->dy, 0.0);
}

TEST_F(NavigationTest, LeftDragRotatesAndElevatesRightDragPans) {
    manager->setMode(Navigate);
    // A move without buttons only sets the last pointer position, so that the next move has a
    // known delta of (10, 4).
    mouse(QEvent::MouseMove, {100, 100}, Qt::NoButton, Move);
    const double r0 = nav->rotation, e0 = nav->elevation;
    mouse(QEvent::MouseMove, {110, 104}, Qt::LeftButton, Move);
    // Ten pixels at dt 0.1 turn the view by 0.1, and four pixels lower it by 0.04.
    EXPECT_NEAR(nav->rotation, r0 - 0.1 * 0.1 * 10, 1e-6);
    EXPECT_NEAR(nav->elevation, e0 - 0.1 * 0.1 * 4, 1e-6);
    const Vector3 t0 = nav->translation;
    mouse(QEvent::MouseMove, {120, 104}, Qt::RightButton, Move);
    EXPECT_GT(nav->translation.x(), t0.x());
    EXPECT_TRUE(manager->isViewChanging());
}

TEST_F(NavigationTest, TweakBarsTakeTheEventBeforeTheInteractor) {
    manager->setMode(Navigate);
    bool offered = false;
    // Returning true claims the event, so the interactor must not see it and the rotation stays
    // exactly the same.
    manager->forwardPointer = [&](int, int, bool) {
        offered = true;
        return true;
    };
    const double r0 = nav->rotation;
    mouse(QEvent::MouseMove, {150, 150}, Qt::LeftButton, Move);
    EXPECT_TRUE(offered);
    EXPECT_EQ(nav->rotation, r0);
    // captured: the bars are bypassed
    offered = false;
    manager->captured = true;
    mouse(QEvent::MouseMove, {170, 150}, Qt::LeftButton, Move);
    EXPECT_FALSE(offered);
    EXPECT_NE(nav->rotation, r0);
}

TEST_F(NavigationTest, PausedIgnoresEventsButTakesSamples) {
    manager->setMode(Paused);  // as the view does when it initialises
    const double r0 = nav->rotation;
    mouse(QEvent::MouseMove, {50, 60}, Qt::LeftButton, Move);
    EXPECT_EQ(nav->rotation, r0);
    // The position is still recorded while paused, so a drag after the pause can be measured from
    // where the pointer really is.
    EXPECT_EQ(nav->currentX, 50);
    EXPECT_EQ(manager->pointerY, 60);
}

TEST_F(NavigationTest, PausedTransitionReachesOverviewThenSpins) {
    // Set before the mode change, because the transition blends from these values towards the
    // overview.
    nav->rotation = 3.0;
    nav->elevation = -0.4;
    nav->translation = Vector3(1, 1, -3);
    manager->setMode(Paused);
    for (int i = 0; i < 9; ++i) tick(0.1);  // progress 0.9
    // The blend weights the target by the progress: 0.45 + 0.3 = 0.75 for the rotation, and -1.8 -
    // 0.3 = -2.1 for the depth.
    EXPECT_NEAR(nav->rotation, 0.9 * 0.5 + 0.1 * 3.0, 1e-5);
    EXPECT_NEAR(nav->translation.z(), 0.9 * -2.0 + 0.1 * -3.0, 1e-5);
    tick(0.1);  // progress reaches 1: the view lands on the overview itself
    EXPECT_FLOAT_EQ(nav->rotation, 0.5);
    // Half a second adds 0.1, so the spin runs at 0.2 radians per second here.
    tick(0.5);  // then it turns slowly
    EXPECT_NEAR(nav->rotation, 0.5 + 0.1, 1e-6);
}

TEST_F(NavigationTest, StartingViewDoesNotDependOnTheFirstTicks) {
    // the first ticks of a start differ with the start-up's length (the first one measures from 0)
    const std::vector<std::vector<double>> starts = {{1e6}, {1.0}, {0.4, 0.4, 0.4}, {0.3, 0.7}, {0.05, 2.0}};
    // Every list adds up to at least one second. Time beyond the end must be dropped and not spent
    // on the spin: 0.4 three times makes 1.2, yet the view stands exactly on the overview.
    for (const auto& ticks : starts) {
        SCOPED_TRACE(ticks.front());
        nav->rotation = 0.0;
        nav->elevation = 0.0;
        nav->translation = Vector3();
        manager->setMode(Paused);
        for (double dt : ticks) tick(dt);
        EXPECT_FLOAT_EQ(nav->rotation, settings.initial_rotation);
        EXPECT_FLOAT_EQ(nav->elevation, settings.initial_elevation);
        EXPECT_EQ(nav->translation, settings.initialTranslation);
    }
    // so does the view a surgery starts from, also after one long stalled tick
    manager->setMode(Resuming);
    tick(3.0);
    EXPECT_FLOAT_EQ(nav->rotation, settings.start_operation_rotation);
    EXPECT_EQ(nav->translation, settings.start_operation_translation);
    EXPECT_EQ(nav->mode, Navigate);
}

TEST_F(NavigationTest, ResumeEndsInNavigateWhileManagerStillReportsResuming) {
    manager->setMode(Resuming);
    for (int i = 0; i < 3; ++i) tick(0.25);
    EXPECT_EQ(nav->mode, Resuming);
    // The blend starts from the initial elevation 0.2, giving 0.3 + 0.05 = 0.35.
    EXPECT_NEAR(nav->elevation, 0.75 * 0.4 + 0.25 * 0.2, 1e-5);
    tick(0.25);
    EXPECT_EQ(nav->mode, Navigate);
    // The interactor switches itself to Navigate when the transition ends, while the manager keeps
    // the mode last set through it. Code that needs the present state must ask the interactor.
    EXPECT_EQ(manager->mode, Resuming);
    EXPECT_FLOAT_EQ(nav->elevation, 0.4);
}

TEST_F(NavigationTest, TransitionElevationIsClamped) {
    settings.initial_elevation = 5.0f;  // beyond the limit
    manager->setMode(Paused);
    // Halfway, the unclamped blend would be 0.5 * 5 + 0.5 * 0.2 = 2.6, so the clamp has to act
    // during the transition and not just at its end.
    tick(0.5);
    EXPECT_LE(nav->elevation, 1.0);
}

TEST_F(NavigationTest, SliderStepsMoveTranslationByScaledDelta) {
    nav->translation = Vector3(0, 0, -2);
    // The speed follows from the depth just set, 2 * 0.025 = 0.05, and is brought up to date by
    // recompute(). Four slider steps then shift x by 0.25 * 0.1 * 0.05 * 4 = 0.005.
    nav->recompute();
    const float speed = nav->translationSpeed;
    EXPECT_FLOAT_EQ(speed, 2.0f * 0.025f);
    manager->xStep(4);
    EXPECT_NEAR(nav->translation.x(), 0.25 * 0.1 * speed * 4, 1e-7);
}

TEST_F(NavigationTest, ViewMatrixIsTranslationElevationRotationPivot) {
    nav->rotation = 0.3;
    nav->elevation = 0.2;
    nav->recompute();
    const Vector3 p(0.2f, 0.7f, 0.4f);
    // Going through the view matrix and back must return the same point, which ties the stored
    // inverse to the matrix.
    const Vector3 q = transformPoint(nav->viewInverse, transformPoint(nav->viewMatrix, p));
    EXPECT_NEAR(q.x(), p.x(), 1e-5);
    EXPECT_NEAR(q.z(), p.z(), 1e-5);
    // the pivot (turning point -pivot = volume centre) stays at the translation
    const Vector3 c = transformPoint(nav->viewMatrix, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_NEAR(c.z(), -2.0f, 1e-5);
    // The inverse maps the eye's origin to the camera's place, so its translation part, with x in
    // m[3], is the camera position. The tolerance of zero demands the very same number.
    EXPECT_NEAR(manager->cameraPosition().x(), nav->viewInverse.m[3], 0.0f);
}

TEST_F(NavigationTest, LightDistanceClampedAndHeadMountedLightFollows) {
    manager->setMode(MoveLight);
    // Far more notches than the range needs, so the distance is sure to run into its limit.
    for (int i = 0; i < 20; ++i) wheel(-1200);
    EXPECT_DOUBLE_EQ(light->distance, 3.0);
    for (int i = 0; i < 40; ++i) wheel(1200);
    EXPECT_DOUBLE_EQ(light->distance, 1.0);

    // without head mounting, navigation leaves the light alone
    manager->setMode(Navigate);
    const Vector3 before = light->position;
    mouse(QEvent::MouseMove, {0, 0}, Qt::NoButton, Move);
    mouse(QEvent::MouseMove, {30, 10}, Qt::LeftButton, Move);
    EXPECT_EQ(light->position.x(), before.x());

    // The setting takes effect at the next drag, without a mode change or a new interactor.
    settings.light_source_headmounted = true;
    mouse(QEvent::MouseMove, {60, 20}, Qt::LeftButton, Move);
    // The light takes the view's angles with opposite sign, and its distance goes from the 1.0
    // left by the wheel to 2.0.
    EXPECT_DOUBLE_EQ(light->rotation, -nav->rotation);
    EXPECT_DOUBLE_EQ(light->elevation, -nav->elevation);
    EXPECT_DOUBLE_EQ(light->distance, 2.0);
}

TEST_F(NavigationTest, PenPressureChoosesTurnOrMove) {
    manager->setMode(Navigate);
    // The events keep a pointer to this device, so it must outlive each send().
    const QPointingDevice penDevice("pen", 1, QInputDevice::DeviceType::Stylus,
                                    QPointingDevice::PointerType::Pen, QInputDevice::Capability::Pressure, 1,
                                    3);
    const QPointingDevice* pen = &penDevice;
    auto send = [&](QEvent::Type type, QPointF pos, double pressure) {
        QTabletEvent e(type, pen, pos, pos, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton,
                       Qt::LeftButton);
        manager->handleEvent(nullptr, nullptr, &e, Tablet);
    };
    send(QEvent::TabletPress, {10, 10}, 0.3);
    const double r0 = nav->rotation;
    const Vector3 t0 = nav->translation;
    send(QEvent::TabletMove, {20, 10}, 0.3);  // light: turn
    EXPECT_NE(nav->rotation, r0);
    EXPECT_EQ(nav->translation.x(), t0.x());
    // Pressure is judged at each move, so one stroke can change from turning to moving without
    // lifting the pen; the switch lies somewhere between 0.3 and 0.9.
    send(QEvent::TabletMove, {30, 10}, 0.9);  // firm: move
    EXPECT_GT(nav->translation.x(), t0.x());
    send(QEvent::TabletRelease, {30, 10}, 0.0);
    EXPECT_FALSE(nav->penDown);
}

TEST(InputModeTest, ApproachStartsOnlyWhenLeavingNavigate) {
    ParameterSettings settings;
    settings.max_elevation_angle = 1.0f;
    settings.min_elevation_angle = -1.0f;
    settings.drill_initial_position = Vector3(0.0f, 0.0f, -1.0f);
    ParameterSettings::setInstanceForTesting(&settings);
    FrameTimer timer;
    timer.dt = 0.1;
    FrameTimer::setInstanceForTesting(&timer);
    LightSource light;
    DrillingTool drill;
    // The interactor gets plain pointers to the drill and the light, which are declared first so
    // that they outlive the manager.
    InputManager manager(std::make_unique<MouseInteractor>(&drill, &light));

    struct Case {
        int from, to;
        bool approach;
    };
    for (const Case c :
         {Case{Navigate, Drill, true}, Case{Navigate, MoveLight, true}, Case{MoveLight, Drill, false},
          Case{Paused, Drill, false}, Case{Drill, Navigate, false}}) {
        manager.setMode(c.from);
        // Cleared between the two switches, since an earlier case may have left the flag set and
        // only the second switch is under test.
        drill.approaching = false;
        manager.setMode(c.to);
        EXPECT_EQ(drill.approaching, c.approach) << c.from << " -> " << c.to;
        EXPECT_EQ(manager.previousMode, c.from);
    }
    // Both instances are locals of this test and must be removed before it returns.
    FrameTimer::setInstanceForTesting(nullptr);
    ParameterSettings::setInstanceForTesting(nullptr);
}

}  // namespace
}  // namespace tsr
