#pragma once
// Draw on demand: the view paints only when what it shows has changed since the frame last drawn.
#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <cstdint>

namespace tsr {

struct SimSnapshot;

/// Everything a frame's picture depends on that can change without a Qt event: the camera, the mode,
/// the bur as the simulation left it, and whether something animates (a fade, a transition, the message
/// box, a replay, the intro).
struct ViewState {
    Matrix4 view = Matrix4::identity();
    int mode = 0;
    bool captured = false;
    bool viewChanging = false;
    bool toolMenuOpen = false;
    bool animating = false;
    // the bur
    Vector3 proxy;
    Matrix4 orientation = Matrix4::identity();
    float spinAngle = 0.0f;
    float burSize = 0.0f;
    bool burActive = true, burHidden = false;
    std::uint64_t removalSteps = 0, undos = 0;

    /// Copies the bur's fields from a simulation snapshot.
    void takeBur(const SimSnapshot& s);
};

/// Decides each tick whether a frame is due. A frame is due when something was requested (input, a
/// setting), something animates, or the state moved since the last drawn frame by more than a
/// rounding's worth (a bur settling on its spring must not keep the view awake).
class RedrawGate {
public:
    /// Input or a setting change: the next tick draws.
    void request() { requested_ = true; }
    bool requested() const { return requested_; }
    bool frameDue(const ViewState& now) const;
    /// The frame for `now` was drawn.
    void drawn(const ViewState& now);
    std::uint64_t framesDrawn() const { return frames_; }

private:
    ViewState last_;
    bool haveLast_ = false;
    bool requested_ = true;  // the first tick draws
    std::uint64_t frames_ = 0;
};

}  // namespace tsr
