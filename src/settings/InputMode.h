#pragma once

namespace tsr {

/// What pointer input does: navigate the camera, steer the drill, move the light, or nothing
/// (paused/resuming).
enum InputMode : int {
    Navigate = 0,
    Drill = 1,
    MoveLight = 2,
    Paused = 3,
    Resuming = 4,
};

}  // namespace tsr
