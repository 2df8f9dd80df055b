// Draw on demand: which changes make a frame due, and which leave a still view alone.
#include "app/RedrawGate.h"

#include "simulation/Simulation.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tsr;

namespace {

// A gate that has drawn `base` and has no request pending.
RedrawGate settled(const ViewState& base) {
    RedrawGate gate;
    EXPECT_TRUE(gate.frameDue(base));  // the first tick draws
    gate.drawn(base);
    return gate;
}

}  // namespace

TEST(RedrawGate, AStillViewDrawsNothing) {
    ViewState still;
    still.mode = 1;
    RedrawGate gate = settled(still);
    EXPECT_FALSE(gate.frameDue(still));
    // a bur settling on its spring by less than a rounding's worth
    ViewState settling = still;
    settling.proxy = Vector3(1e-7f, 0.0f, 0.0f);
    settling.spinAngle = 1e-5f;
    EXPECT_FALSE(gate.frameDue(settling));
    EXPECT_EQ(gate.framesDrawn(), 1u);
}

TEST(RedrawGate, EveryVisibleChangeDraws) {
    const ViewState base;
    const struct {
        const char* what;
        std::function<void(ViewState&)> change;
    } cases[] = {
        {"camera", [](ViewState& v) { v.view = Matrix4::translation(0.0f, 0.0f, -0.01f); }},
        {"mode", [](ViewState& v) { v.mode = 2; }},
        {"captured", [](ViewState& v) { v.captured = true; }},
        {"tool menu", [](ViewState& v) { v.toolMenuOpen = true; }},
        {"animation", [](ViewState& v) { v.animating = true; }},
        {"view starts moving", [](ViewState& v) { v.viewChanging = true; }},
        {"bur moved", [](ViewState& v) { v.proxy = Vector3(0.001f, 0.0f, 0.0f); }},
        {"bur turned", [](ViewState& v) { v.orientation = Matrix4::rotationX(0.01f); }},
        {"bur spins", [](ViewState& v) { v.spinAngle = 0.1f; }},
        {"bone removed", [](ViewState& v) { v.removalSteps = 1; }},
        {"undo", [](ViewState& v) { v.undos = 1; }},
        {"bur size", [](ViewState& v) { v.burSize = 0.3f; }},
        {"bur hidden", [](ViewState& v) { v.burHidden = true; }},
        {"bur put away", [](ViewState& v) { v.burActive = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RedrawGate gate = settled(base);
        ViewState changed = base;
        c.change(changed);
        EXPECT_TRUE(gate.frameDue(changed));
        gate.drawn(changed);
        // drawn once, the new state is still again (an animation or a moving view keeps drawing)
        EXPECT_EQ(gate.frameDue(changed), changed.animating);
    }
}

TEST(RedrawGate, RequestsAndTheEndOfAMoveDrawOnce) {
    ViewState moving;
    moving.viewChanging = true;
    RedrawGate gate = settled(moving);
    EXPECT_FALSE(gate.frameDue(moving));  // the same camera, still marked as moving: nothing new
    ViewState rest = moving;
    rest.viewChanging = false;
    EXPECT_TRUE(gate.frameDue(rest));  // the picture at rest replaces the moving one
    gate.drawn(rest);
    EXPECT_FALSE(gate.frameDue(rest));
    gate.request();  // input or a setting
    EXPECT_TRUE(gate.frameDue(rest));
    gate.drawn(rest);
    EXPECT_FALSE(gate.frameDue(rest));
    // the frame after an animation ends shows its final state
    ViewState fading = rest;
    fading.animating = true;
    gate.drawn(fading);
    EXPECT_TRUE(gate.frameDue(rest));
}

TEST(RedrawGate, TakesTheBurFromTheSnapshot) {
    SimSnapshot s;
    s.proxy = Vector3(0.1f, 0.2f, 0.3f);
    s.spinAngle = 2.0f;
    s.removalSteps = 7;
    s.undos = 2;
    s.hidden = true;
    ViewState v;
    v.takeBur(s);
    EXPECT_FLOAT_EQ(v.proxy.y(), 0.2f);
    EXPECT_FLOAT_EQ(v.spinAngle, 2.0f);
    EXPECT_EQ(v.removalSteps, 7u);
    EXPECT_EQ(v.undos, 2u);
    EXPECT_TRUE(v.burHidden);
}
