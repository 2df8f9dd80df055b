// The simulated hand alone, and pressing the drill into bone through the simulation's coupling.
#include "settings/ParameterSettings.h"
#include "simulation/SimulatedHand.h"
#include "simulation/Simulation.h"
#include "simulation/SimulationFixtures.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tsr {
namespace {

constexpr double kMm = 1.0 / 51.2;  // units per millimetre

SimulatedHand::Path still(Vector3 p) {
    return [p](double) { return p; };
}

void expectNear(const Vector3& a, const Vector3& b, double tol) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "axis " << i;
}

// ---- the hand alone

TEST(SimulatedHand, ComesToRestOnAStillPathWithoutRinging) {
    const Vector3 target(0.5f, 0.4f, 0.3f);
    // starts at rest at path(0), then the path jumps by 2 mm and stays
    SimulatedHand hand([&](double t) { return t > 0.0 ? target : target + Vector3(0.0f, 0.0f, 2.0f * kMm); });
    EXPECT_NEAR(hand.poll(0.0).position.z(), target.z() + 2.0 * kMm, 1e-6);
    double lowest = 1e9;
    for (int i = 0; i < 500; ++i) lowest = std::min(lowest, double(hand.poll(0.001).position.z()));
    expectNear(hand.position(), target, 0.01 * kMm);
    EXPECT_LT(hand.velocity().length(), 0.01 * kMm);
    EXPECT_GT(lowest, target.z() - 0.01 * kMm);  // critically damped: no overshoot
}

TEST(SimulatedHand, ConstantForceShiftsTheRestPointByForceOverSpring) {
    struct Case {
        Vector3 forceN;
        double springNPerMm;
    } cases[] = {
        {{0.5f, 0.0f, 0.0f}, 0.5},
        {{0.0f, -0.2f, 0.3f}, 0.5},
        {{0.0f, 0.0f, -1.0f}, 2.0},
    };
    const Vector3 rest(0.5f, 0.5f, 0.5f);
    for (const Case& c : cases) {
        SimulatedHand hand(still(rest), 0.1, c.springNPerMm);
        hand.applyForce(c.forceN);
        for (int i = 0; i < 1000; ++i) hand.poll(0.001);
        expectNear(hand.position(), rest + c.forceN * static_cast<float>(kMm / c.springNPerMm), 0.01 * kMm);
    }
}

TEST(SimulatedHand, NonFiniteForceOrPathPointIsIgnored) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Vector3 rest(0.5f, 0.5f, 0.5f);
    bool bad = false;
    SimulatedHand hand([&](double) { return bad ? Vector3(nan, 0.0f, 0.0f) : rest; });
    hand.applyForce({nan, 0.0f, 0.0f});  // before any good force: none acts
    for (int i = 0; i < 200; ++i) hand.poll(0.001);
    expectNear(hand.position(), rest, 1e-6);

    hand.applyForce({0.0f, 0.0f, 0.5f});
    hand.applyForce({0.0f, inf, 0.0f});  // the previous force stays
    hand.applyForce({0.0f, 0.0f, nan});
    bad = true;  // and so does the previous aim
    for (int i = 0; i < 1000; ++i) hand.poll(0.001);
    expectNear(hand.position(), rest + Vector3(0.0f, 0.0f, static_cast<float>(kMm)), 0.01 * kMm);
}

TEST(SimulatedHand, PollLengthDoesNotChangeTheMotion) {
    // a 10 mm/s sweep; coarse polls are sub-stepped, a stall longer than 10 s settles outright
    const auto sweep = [](double t) {
        return Vector3(0.5f, 0.5f, static_cast<float>(0.5 - 10.0 * kMm * std::min(t, 0.3)));
    };
    SimulatedHand fine(sweep), coarse(sweep);
    for (int i = 0; i < 400; ++i) fine.poll(0.001);
    for (int i = 0; i < 4; ++i) coarse.poll(0.1);
    expectNear(coarse.position(), fine.position(), 0.01 * kMm);

    coarse.applyForce({0.0f, 1.0f, 0.0f});
    const DeviceSample s = coarse.poll(60.0);
    EXPECT_DOUBLE_EQ(coarse.time(), 60.4);
    expectNear(s.position, sweep(60.4) + Vector3(0.0f, static_cast<float>(2.0 * kMm), 0.0f), 1e-6);
    for (double bad : {-1.0, std::nan("")}) {
        coarse.poll(bad);
        EXPECT_DOUBLE_EQ(coarse.time(), 60.4);
    }
}

TEST(SimulatedHand, ButtonsFollowTheirScript) {
    SimulatedHand hand(still({}));
    EXPECT_EQ(hand.poll(0.001).buttons, 0u);
    hand.setButtons([](double t) { return t >= 0.01 ? 0x1u : 0x2u; });
    EXPECT_EQ(hand.poll(0.001).buttons, 0x2u);
    for (int i = 0; i < 10; ++i) hand.poll(0.001);
    const DeviceSample s = hand.poll(0.001);
    EXPECT_EQ(s.buttons, 0x1u);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.pressure, -1.0f);
}

// ---- the hand on bone through the simulation

struct PressCase {
    const char* name;
    double pressMm;  // how far past the touching point the path reaches
    float forceLimit;
};

class HandOnBone : public ::testing::TestWithParam<PressCase> {
protected:
    // the drill's constructor reads the process-wide settings
    void SetUp() override { ParameterSettings::setInstanceForTesting(&settings); }
    void TearDown() override { ParameterSettings::setInstanceForTesting(nullptr); }
    ParameterSettings settings{"unused_settings.xml"};
};

TEST_P(HandOnBone, CouplingForceSettlesQuicklyWithinTheLimit) {
    const PressCase c = GetParam();
    VolumeData volume;
    test::flatBone(volume, 64, 32);
    const auto drill = test::sphereDrill();
    Simulation sim(*drill, volume);

    StepInput in;
    in.mode = 1;  // Drill, bur standing: nothing is cut
    in.drillKey = false;
    in.deviceValid = true;
    in.settings.steering = Steering::Device;
    in.settings.forceLimit = c.forceLimit;

    // the head touches where its lowest sample point meets density 0.2 (voxel z at z/64, bone below 32)
    const double surface = 31.8 / 64.0;
    const double touching = surface + sim.state().burRadius * (1.0 - 1.0 / 48.0);
    ASSERT_GT(sim.state().burRadius, 0.0f);
    // hovers 1 mm above, then presses in over 10 ms and holds
    const double start = 0.05, press = 0.01;
    const auto path = [&](double t) {
        const double s = std::clamp((t - start) / press, 0.0, 1.0);
        return Vector3(0.5f, 0.5f, static_cast<float>(touching + (1.0 - s * (1.0 + c.pressMm)) * kMm));
    };
    SimulatedHand hand(path);

    std::vector<float> force;  // along the surface normal, per step
    int touched = -1;          // the first step in contact
    for (int i = 0; i < 600; ++i) {
        const DeviceSample s = hand.poll(Simulation::kStepSeconds);
        in.devicePosition = s.position;
        sim.step(in);
        const Vector3 f = sim.state().force;
        ASSERT_TRUE(std::isfinite(f.x()) && std::isfinite(f.y()) && std::isfinite(f.z())) << "step " << i;
        ASSERT_LE(f.length(), c.forceLimit * 1.0001f) << "step " << i;
        hand.applyForce(f);
        force.push_back(f.z());
        if (touched < 0 && sim.state().contact) touched = i;
    }
    ASSERT_GE(touched, 0) << "never reached the bone";
    EXPECT_TRUE(sim.state().contact);
    EXPECT_EQ(volume.densityAt(32, 32, 31), 1.0f);  // nothing cut

    const float final = force.back();
    EXPECT_GT(final, 0.1f);  // the bone pushes the hand back
    // settled: from 50 ms after touching, within 5 % of the final value to the end, and never above
    // that band once touching (the glide through air before drags the hand and does not count)
    int lastOutside = touched;
    for (int i = touched; i < static_cast<int>(force.size()); ++i)
        if (std::abs(force[i] - final) > 0.05f * final) lastOutside = i;
    EXPECT_LE(lastOutside - touched, 50) << "settles " << lastOutside - touched << " ms after touching";
    const float peak = *std::max_element(force.begin() + touched, force.end());
    EXPECT_LE(peak, 1.05f * final) << "overshoot";
    // the force balances the hand's spring: it rests where force / spring says
    EXPECT_NEAR(hand.position().z(), path(1.0).z() + final * kMm / 0.5, 0.02 * kMm);
}

INSTANTIATE_TEST_SUITE_P(Presses, HandOnBone,
                         ::testing::Values(PressCase{"one_mm", 1.0, 1.0f}, PressCase{"two_mm", 2.0, 1.0f},
                                           PressCase{"two_mm_at_a_low_limit", 2.0, 0.3f}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsr
