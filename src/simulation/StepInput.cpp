/*
 * Fills the drilling settings from the application's settings object, and folds several input
 * samples into one so that a step loses no movement or command that arrived between steps.
 */
#include "simulation/StepInput.h"

#include "settings/ParameterSettings.h"

namespace tsr {

// A setting missing here keeps its DrillSettings default, as steering does with Pointing.
DrillSettings drillSettingsFrom(const ParameterSettings& s) {
    DrillSettings d;
    d.sharpBur = s.use_gold_drill;
    d.burIndex = s.burIndex;
    d.burSize = s.drill_size;
    d.sharpStrength = s.gold_drill_strength;
    d.diamondStrength = s.diamond_drill_strength;
    d.gaussWeightSharp = s.gauss_weight_gold;
    d.gaussWeightDiamond = s.gauss_weight_diamond;
    d.speedReduction = s.speed_reduction_factor;
    d.warningLevel = s.warning_level;
    d.springForceFactor = s.spring_force_factor;
    d.dampingFactor = s.damping_factor;
    d.proxyPercentage = s.proxy_percentage;
    d.forceLimit = s.force_limit;
    d.hapticsScale = s.haptics_scale_factor;
    d.pressureWeight = s.drill_wacom_pressure_weight;
    d.drumValue = s.seg_drum_value;
    d.malleusValue = s.seg_mallues_value;
    d.incusValue = s.seg_incus_value;
    d.innerEarValue = s.seg_pls_value;
    d.isoValue = s.iso_initial_value;
    return d;
}

void StepInput::merge(const StepInput& later) {
    const float wheel = wheelDelta + later.wheelDelta;
    const float dx = dragX + later.dragX, dy = dragY + later.dragY;
    const float rightY = rightDragY + later.rightDragY;
    const float moveX = pointerMoveX + later.pointerMoveX, moveY = pointerMoveY + later.pointerMoveY;
    const bool u = undo || later.undo, back = bringBack || later.bringBack;
    const bool clear = clearHistory || later.clearHistory;
    *this = later;
    wheelDelta = wheel;
    dragX = dx;
    dragY = dy;
    rightDragY = rightY;
    pointerMoveX = moveX;
    pointerMoveY = moveY;
    undo = u;
    bringBack = back;
    clearHistory = clear;
}

void StepInput::clearImpulses() {
    wheelDelta = dragX = dragY = rightDragY = pointerMoveX = pointerMoveY = 0.0f;
    undo = bringBack = clearHistory = false;
}

}  // namespace tsr
