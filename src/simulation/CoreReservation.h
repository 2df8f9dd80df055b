#pragma once

namespace tsr {

/// Keeps cores free for the simulation thread: unless the user chose a number, the software GL
/// rasteriser gets three quarters of the cores (at least two; machines of three cores or more). Call before
/// the first GL context exists. Returns the thread count it set, or 0 when it left the choice alone.
int reserveCoreForSimulation();

}  // namespace tsr
