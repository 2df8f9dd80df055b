/*
 * Integrates a damped mass pulled towards a moving target. The constructor fixes the constants and
 * the longest substep, and poll advances time, re-aiming through aimAt as it goes. A force from
 * applyForce acts from the next poll on, until another replaces it. State is kept in millimetres;
 * path points and results are in view units.
 */
#include "simulation/SimulatedHand.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsr {

namespace {

constexpr double kDefaultMass = 0.1;
constexpr double kDefaultSpring = 0.5;

bool finite(const Vector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

double positiveOr(double value, double fallback) {
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

}  // namespace

SimulatedHand::SimulatedHand(Path path, double massKg, double springNPerMm,
                             std::optional<double> dampingNsPerMm)
    : path_(std::move(path)),
      mass_(positiveOr(massKg, kDefaultMass)),
      spring_(positiveOr(springNPerMm, kDefaultSpring)) {
    damping_ = criticalDamping(mass_, spring_);
    // Zero is accepted here, unlike for mass and spring: it gives an undamped hand.
    if (dampingNsPerMm && std::isfinite(*dampingNsPerMm) && *dampingNsPerMm >= 0.0)
        damping_ = *dampingNsPerMm;
    // semi-implicit Euler is stable for omega*h < 2 and c*h/m small; a tenth of either keeps it accurate
    const double omega = std::sqrt(spring_ * 1000.0 / mass_);
    maxSubstep_ = 0.1 / omega;
    // With the defaults omega is 70.7/s, allowing 1.41 ms; critical damping, 0.0141 N s/mm, lowers
    // that to 0.71 ms.
    if (damping_ > 0.0) maxSubstep_ = std::min(maxSubstep_, 0.1 * mass_ / (damping_ * 1000.0));
    // Must precede the copy, so the hand starts on its target without a jump; with no usable
    // path(0) both stay at the origin.
    aimAt(0.0);
    std::copy(std::begin(target_), std::end(target_), std::begin(x_));
}

double SimulatedHand::criticalDamping(double massKg, double springNPerMm) {
    // c = 2 sqrt(k m) in SI (N s/m), then per millimetre
    return 2.0 * std::sqrt(springNPerMm * 1000.0 * massKg) / 1000.0;
}

void SimulatedHand::aimAt(double t) {
    if (!path_) return;
    const Vector3 p = path_(t);
    if (!finite(p)) return;
    for (int i = 0; i < 3; ++i) target_[i] = p[i] * kMmPerUnit;
}

DeviceSample SimulatedHand::poll(double dt) {
    // A zero, negative or non-finite dt moves nothing: the sample repeats the current state.
    if (std::isfinite(dt) && dt > 0.0) {
        if (dt > kSettleSeconds) {
            t_ += dt;
            aimAt(t_);
            for (int i = 0; i < 3; ++i) {
                // At rest the spring balances the force: 1 N on 0.5 N/mm holds the hand 2 mm off
                // the path.
                x_[i] = target_[i] + force_[i] / spring_;
                v_[i] = 0.0;
            }
        } else {
            // Rounded up so h never exceeds maxSubstep_: with the defaults, 10 ms takes 15
            // substeps.
            const int steps = std::max(1, static_cast<int>(std::ceil(dt / maxSubstep_)));
            const double h = dt / steps;
            const double t0 = t_;
            for (int s = 1; s <= steps; ++s) {
                aimAt(t0 + s * h);
                for (int i = 0; i < 3; ++i) {
                    const double f = -spring_ * (x_[i] - target_[i]) - damping_ * v_[i] + force_[i];
                    v_[i] += f / mass_ * 1000.0 * h;  // N/kg = m/s^2 = 1000 mm/s^2
                    // Uses the velocity just updated; this order makes the scheme semi-implicit.
                    x_[i] += v_[i] * h;
                }
            }
            t_ = t0 + dt;
        }
    }
    DeviceSample sample;
    sample.valid = true;
    sample.position = position();
    if (buttons_) sample.buttons = buttons_(t_);
    return sample;
}

void SimulatedHand::applyForce(const Vector3& force) {
    if (!finite(force)) return;
    // Clipped per axis, so a large oblique force can change direction.
    for (int i = 0; i < 3; ++i)
        force_[i] = std::clamp(static_cast<double>(force[i]), -kMaxForceN, kMaxForceN);
}

Vector3 SimulatedHand::position() const {
    return {static_cast<float>(x_[0] / kMmPerUnit), static_cast<float>(x_[1] / kMmPerUnit),
            static_cast<float>(x_[2] / kMmPerUnit)};
}

Vector3 SimulatedHand::velocity() const {
    return {static_cast<float>(v_[0] / kMmPerUnit), static_cast<float>(v_[1] / kMmPerUnit),
            static_cast<float>(v_[2] / kMmPerUnit)};
}

}  // namespace tsr
