#pragma once

#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <cstdint>

namespace tsr {

class ParameterSettings;

/// How the hand's point is found from the input.
enum class Steering : std::int32_t {
    Pointing = 0,  // the pointer's ray picks the bone surface; the push depth goes past it
    Classic = 1,   // pointer and wheel move the device point relatively, a fixed distance per pixel
    Device = 2,    // a tracked device gives the point directly (3D mouse, simulated hand)
};

/// The settings that matter to drilling, copied from the settings when they change. Plain data: the
/// simulation never reads the settings object itself, and a recording stores these values.
struct DrillSettings {
    bool sharpBur = true;  // use_gold_drill
    std::int32_t burIndex = 3;
    float burSize = 0.225346148f;  // drill_size
    double sharpStrength = 1.0;    // gold_drill_strength
    double diamondStrength = 1.0;  // diamond_drill_strength
    double gaussWeightSharp = 0.6;
    double gaussWeightDiamond = 0.85;
    float speedReduction = 0.985f;    // speed_reduction_factor
    std::int32_t warningLevel = 65;   // warning_level
    float springForceFactor = 10.0f;  // spring_force_factor: coupling stiffness, 0.1 N/mm per unit
    float dampingFactor = 0.9f;       // damping_factor: coupling damping, 0.02 N s/mm per unit
    float proxyPercentage = 50.0f;    // proxy_percentage: share of the way to the hand covered per 10 ms
    float forceLimit = 1.0f;          // force_limit, newtons
    double hapticsScale = 1.0;        // haptics_scale_factor
    float pressureWeight = 4.0f;      // drill_wacom_pressure_weight
    // opacities of the structures that may be hidden (hidden ones neither resist nor warn)
    float drumValue = 1.0f, malleusValue = 1.0f, incusValue = 1.0f, innerEarValue = 1.0f;
    float isoValue = 0.25f;  // iso_initial_value: the surface the pointer picks and the outline test uses
    Steering steering = Steering::Pointing;

    friend bool operator==(const DrillSettings&, const DrillSettings&) = default;
};

/// The drilling values of a settings object (the application calls this; the simulation does not).
DrillSettings drillSettingsFrom(const ParameterSettings& settings);

/// Everything one simulation step takes: plain data, no toolkit types. Impulse fields (wheel, drags,
/// undo, bring-back) count since the previous step; state fields hold their latest value.
struct StepInput {
    // ---- state
    std::int32_t mode = 3;      // InputMode: Navigate 0, Drill 1, MoveLight 2, Paused 3, Resuming 4
    bool toolMenuOpen = false;  // the radial tool menu is open: the bur stops
    bool drillKey = false;      // D held: the bur runs (only in Drill)
    bool toolActive = true;     // false while the suction tool is chosen: no head, no removal
    Matrix4 viewInverse = Matrix4::identity();  // view frame -> volume frame at this sample
    // pointer: a ray from the eye (view-frame origin) through the pointer, in the view frame
    bool pointerValid = false;
    Vector3 rayDirection{0.0f, 0.0f, -1.0f};
    std::uint32_t buttons = 0;                  // bit 0 left, bit 1 right, bit 2 middle
    float pressure = -1.0f;                     // pen pressure 0..1 while the pen touches; -1 without a pen
    Matrix4 orientation = Matrix4::identity();  // hand orientation in the view frame (pen tilt, device)
    // a tracked device: its point in the view frame
    bool deviceValid = false;
    Vector3 devicePosition{0.0f, 0.0f, 0.0f};
    DrillSettings settings;

    // ---- impulses
    float wheelDelta = 0.0f;                         // wheel units (120 per notch); positive pushes in
    float dragX = 0.0f, dragY = 0.0f;                // pointer pixels moved with the left button or D held
    float rightDragY = 0.0f;                         // pointer pixels moved down with the right button
    float pointerMoveX = 0.0f, pointerMoveY = 0.0f;  // pointer pixels moved (classic steering)
    bool undo = false;                               // U: undo about one second of drilling
    bool bringBack = false;                          // R: put the bur back on the surface under the pointer
    bool clearHistory = false;                       // reset or load: the undo history no longer applies

    /// Adds the impulses of a later sample to this one and takes its state.
    void merge(const StepInput& later);
    /// Clears the impulses (after a step has used them).
    void clearImpulses();

    friend bool operator==(const StepInput&, const StepInput&) = default;
};

}  // namespace tsr
