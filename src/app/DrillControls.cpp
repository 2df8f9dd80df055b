/*
 * Turns control positions and tool choices into changes on the shared settings, the drilling tool
 * and the view passed in. The plain setters write directly to the singletons, while bur stepping
 * and tool selection also read the bur index kept behind the bridge. Undo goes through the
 * simulation when the view has one and otherwise works on the volume directly.
 */
#include <GL/glew.h>

#include "app/DrillControls.h"

#include "app/MainGLWidget.h"
#include "app/ModuleBridge.h"
#include "app/SimulationHost.h"
#include "drilling/BoneRemoval.h"
#include "drilling/DrillingTool.h"
#include "interaction/InputManager.h"
#include "render/VolumeRenderer.h"
#include "settings/ParameterSettings.h"

#include <algorithm>

namespace tsr::drill {

namespace {
ParameterSettings& settings() {
    return ParameterSettings::instance();
}
}  // namespace

int warningLevelOfSlider(int position) {
    switch (position) {
        case 0:
            return 65;
        case 1:
            return 60;
        case 2:
            return 30;
        case 3:
            return 10;
        default:
            // A negative level tells setWarningLevel to leave the stored level alone.
            return -1;
    }
}

// Inverse of warningLevelOfSlider for its four levels; values between them fall to the next lower
// one, so 62 gives position 1 and anything under 30 gives 3.
int sliderOfWarningLevel(int level) {
    if (level >= 64) return 0;
    if (level >= 60) return 1;
    if (level >= 30) return 2;
    return 3;
}

void setSharpStrength(int v) {
    settings().gold_drill_strength = v;
}
void setDiamondStrength(int v) {
    settings().diamond_drill_strength = v;
}

void setWarningLevel(int position) {
    const int level = warningLevelOfSlider(position);
    if (level >= 0) settings().warning_level = level;
}

void setHapticsDepthOffset(int sliderValue) {
    // Position 0 gives -1.0 and position 20 gives -2.0: the offset is never above -1.0 for a
    // non-negative slider.
    settings().haptics_depth_offset = -0.05 * sliderValue - 1.0;
}
void setHapticsScale(double value) {
    settings().haptics_scale_factor = value;
}
void setToolActive(bool on) {
    DrillingTool::instance().active = on;
}

void bringBack(MainGLWidget& view) {
    if (view.simulation) view.simulation->bringBack();
}

void undo(MainGLWidget& view, bool allCaches) {
    if (view.simulation) {
        // the simulation undoes between its steps; the frame that sees it clears the caches
        view.simulation->undo();
        if (allCaches && view.renderer) view.renderer->invalidateCaches();
        return;
    }
    // With no simulation to do it, the batch is undone here, before the renderer is told.
    if (view.volume) undoLastBatch(*view.volume);
    if (!view.renderer) return;
    if (allCaches) {
        view.renderer->invalidateCaches();
        return;
    }
    view.renderer->volumeRestored();
}

void stepBur(MainGLWidget& view, int step) {
    if (view.inputManager->mode != Drill) return;
    // Clamping stops at the first and last bur instead of wrapping round.
    const int choice = std::clamp(bridge::burChoice() + step, 0, ParameterSettings::burCount - 1);
    bridge::setBurChoice(choice);
    settings().selectBur(choice);
}

void applyToolSelection(MainGLWidget& view, int selected) {
    if (selected != 0 && selected != 1 && selected != 2) return;  // none or the empty item
    view.inputManager->setCaptured(false);
    view.inputManager->setMode(Drill);
    DrillingTool& tool = DrillingTool::instance();
    if (selected == 1) {
        tool.active = false;  // the suction tool: no head, no removal
        return;
    }
    // Item 0 picks the gold drill and item 2 the other one; item 1 has already returned, leaving
    // drill type and bur as they were.
    settings().use_gold_drill = selected == 0;
    settings().selectBur(bridge::burChoice());
    tool.active = true;
}

}  // namespace tsr::drill
