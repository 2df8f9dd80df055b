#include <GL/glew.h>

#include "app/ViewFrame.h"

#include "app/SimulationHost.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "interaction/InputManager.h"
#include "render/FramebufferPool.h"
#include "render/VolumeRenderer.h"
#include "settings/ParameterSettings.h"

namespace tsr {

bool handOverSimulation(SimulationHost& simulation, VolumeRenderer* renderer, const InputManager& input,
                        bool toolMenuOpen, bool drillKey, Steering steering, SimSnapshot* state) {
    DrillingTool& drill = DrillingTool::instance();
    FrameState frame;
    frame.mode = input.mode;
    frame.toolMenuOpen = toolMenuOpen;
    frame.drillKey = drillKey;
    frame.toolActive = drill.active;
    frame.viewInverse = input.viewInverse();
    frame.settings = drillSettingsFrom(ParameterSettings::instance());
    frame.settings.steering = steering;
    SimulationHost::Outcome outcome = simulation.frame(frame, drill);
    for (const WarningEvent& w : outcome.warnings) SurgerySession::instance().showWarning(w.segment);
    if (outcome.undone && renderer) renderer->volumeRestored();
    if (state) *state = outcome.state;
    return outcome.state.hidden && input.mode == Drill && outcome.state.active;
}

void renderViewFrame(VolumeRenderer& renderer, GLuint framebuffer, int width, int height) {
    // the view's framebuffer changes with its size: "back to the window" binds the current one
    FramebufferPool::instance().setDefaultFramebuffer(framebuffer);
    const ParameterSettings& s = ParameterSettings::instance();
    // the settings as they are now (a control, a reload): the renderer clears what depends on a change
    renderer.setParams(paramsFromSettings(s, renderer.params()));
    glViewport(0, 0, s.fbo_size, s.fbo_size);
    renderer.renderFrame();
    renderer.present(framebuffer, width, height);
}

}  // namespace tsr
