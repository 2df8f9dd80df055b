/*
 * Decides whether the view must paint by comparing the current ViewState with the one last drawn.
 * takeBur fills the bur part of a state from a simulation snapshot, frameDue compares without
 * changing anything, and drawn() stores the state and clears the request, so it must follow each
 * paint.
 */
#include "app/RedrawGate.h"

#include "simulation/Simulation.h"

#include <cmath>

namespace tsr {

namespace {

// Below a picture's pixel at any zoom the view offers: a change this small draws nothing new.
constexpr float kPositionTolerance = 1e-5f;
constexpr float kMatrixTolerance = 1e-5f;
constexpr float kAngleTolerance = 1e-3f;

bool near(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > kMatrixTolerance) return false;
    return true;
}

bool near(const Vector3& a, const Vector3& b) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a.e[i] - b.e[i]) > kPositionTolerance) return false;
    return true;
}

}  // namespace

void ViewState::takeBur(const SimSnapshot& s) {
    proxy = s.proxy;
    orientation = s.orientation;
    spinAngle = s.spinAngle;
    burSize = s.burSize;
    burActive = s.active;
    burHidden = s.hidden;
    removalSteps = s.removalSteps;
    undos = s.undos;
}

// The comparison is with the last drawn state, not the last tick, so slow drift adds up: a bur
// coordinate moving 0.000004 per tick exceeds the tolerance of 0.00001 on the third tick.
bool RedrawGate::frameDue(const ViewState& now) const {
    // Before the first drawn frame last_ holds only defaults, so it is not compared.
    if (requested_ || !haveLast_ || now.animating) return true;
    const ViewState& l = last_;
    // a view that stops moving is drawn once more at rest
    if (now.mode != l.mode || now.captured != l.captured || now.toolMenuOpen != l.toolMenuOpen ||
        now.viewChanging != l.viewChanging || l.animating)
        return true;
    if (!near(now.view, l.view)) return true;
    if (now.removalSteps != l.removalSteps || now.undos != l.undos || now.burActive != l.burActive ||
        now.burHidden != l.burHidden || now.burSize != l.burSize)
        return true;
    if (!near(now.proxy, l.proxy) || !near(now.orientation, l.orientation)) return true;
    return std::fabs(now.spinAngle - l.spinAngle) > kAngleTolerance;
}

void RedrawGate::drawn(const ViewState& now) {
    last_ = now;
    haveLast_ = true;
    requested_ = false;
    ++frames_;
}

}  // namespace tsr
