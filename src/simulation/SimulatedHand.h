#pragma once

#include "simulation/InputDevice.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tsr {

/// A scripted hand for tests and demonstrations: a mass on a spring that follows a path, pushed by the
/// coupling force it is given. Semi-implicit Euler in millimetres and seconds, sub-stepped for
/// stability. Damping acts on the hand's own velocity (a steady hand, not a tracking controller).
/// A force with a non-finite component is ignored: the previous force stays in effect. A path point
/// with a non-finite component is ignored too: the hand keeps aiming at the previous one.
class SimulatedHand final : public InputDevice {
public:
    using Path = std::function<Vector3(double t)>;           // view frame, units; t simulated seconds
    using Buttons = std::function<std::uint32_t(double t)>;  // DeviceSample::buttons at time t

    static constexpr double kMmPerUnit = 51.2;
    /// Larger force components are clipped to this (newtons): no hand pushes harder.
    static constexpr double kMaxForceN = 100.0;
    /// A poll longer than this puts the hand at its equilibrium instead of integrating.
    static constexpr double kSettleSeconds = 10.0;

    /// mass in kg, spring to the path in N/mm, damping in N s/mm (none given: critical damping); a
    /// non-positive or non-finite mass or spring takes the default. The hand starts at rest at path(0).
    explicit SimulatedHand(Path path, double massKg = 0.1, double springNPerMm = 0.5,
                           std::optional<double> dampingNsPerMm = std::nullopt);

    /// Critical damping of a mass on a spring, in N s/mm.
    static double criticalDamping(double massKg, double springNPerMm);

    DeviceSample poll(double dt) override;
    void applyForce(const Vector3& force) override;
    const char* name() const override { return "simulated hand"; }

    void setButtons(Buttons buttons) { buttons_ = std::move(buttons); }

    double time() const { return t_; }
    Vector3 position() const;  // view frame, units
    Vector3 velocity() const;  // view frame, units per second
    double dampingNsPerMm() const { return damping_; }

private:
    void aimAt(double t);

    Path path_;
    Buttons buttons_;
    double mass_;
    double spring_;   // N/mm
    double damping_;  // N s/mm
    double maxSubstep_;
    double t_ = 0.0;
    double x_[3] = {0.0, 0.0, 0.0};       // mm
    double v_[3] = {0.0, 0.0, 0.0};       // mm/s
    double target_[3] = {0.0, 0.0, 0.0};  // mm
    double force_[3] = {0.0, 0.0, 0.0};   // N
};

}  // namespace tsr
