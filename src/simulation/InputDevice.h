#pragma once

#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <cstdint>

namespace tsr {

/// One reading of a tracked device, in the view frame.
struct DeviceSample {
    bool valid = false;  // false: the device gave nothing this time (absent, unplugged)
    Vector3 position;    // view frame (1 unit = the volume's 51.2 mm)
    Matrix4 orientation = Matrix4::identity();
    std::uint32_t buttons = 0;  // bit 0: the bur runs; bit 1: bring the drill back
    float pressure = -1.0f;     // 0..1, -1 when the device has none
};

/// A hand-held input device, polled at the simulation rate from the simulation thread.
class InputDevice {
public:
    virtual ~InputDevice() = default;
    /// One reading; dt is the simulated time since the previous poll (seconds).
    virtual DeviceSample poll(double dt) = 0;
    /// The coupling force on the hand (newtons, view frame), already limited and scaled. Devices
    /// without force output ignore it.
    virtual void applyForce(const Vector3& force) { (void)force; }
    /// A short name for the log ("3D mouse", "simulated hand").
    virtual const char* name() const = 0;
};

}  // namespace tsr
