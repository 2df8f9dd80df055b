#pragma once
// One frame of the view after its tick, shared by the view's paint and the application benchmark: the
// simulation's hand-over, the renderer's frame and the final image.
#include <GL/glew.h>

#include "simulation/Simulation.h"
#include "simulation/StepInput.h"

namespace tsr {

class InputManager;
class SimulationHost;
class VolumeRenderer;

/// Pushes the view's state to the simulation, poses the render drill from its snapshot, uploads the
/// volume's changed box, raises the warnings it decided and clears the depth caches after an undo.
/// Returns whether bone hides the bur (its outline is drawn); `state` (when given) receives the snapshot.
bool handOverSimulation(SimulationHost& simulation, VolumeRenderer* renderer, const InputManager& input,
                        bool toolMenuOpen, bool drillKey, Steering steering, SimSnapshot* state = nullptr);

/// The renderer's frame into its targets at "fbo_size", then the final image over the whole view's
/// framebuffer (width x height pixels).
void renderViewFrame(VolumeRenderer& renderer, GLuint framebuffer, int width, int height);

}  // namespace tsr
