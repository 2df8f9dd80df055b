#pragma once

#include "devices/SpaceMouseReport.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"
#include "simulation/InputDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tsr {

/// A source of HID input reports: the real device, or recorded bytes in a test.
class HidTransport {
public:
    virtual ~HidTransport() = default;
    /// Copies the next pending report (report id first) into buffer without waiting. Returns its
    /// length, 0 when none is pending, negative on an error (the device is gone).
    virtual int read(std::span<std::uint8_t> buffer) = 0;
};

/// How deflection of the cap turns into motion of the hand.
struct SpaceMouseScales {
    int deadZone = 12;            // counts ignored around rest (sensor noise, a resting hand)
    int fullScale = 350;          // counts at full deflection; more is clipped
    double speedMmPerS = 40.0;    // translation at full deflection
    double turnRadPerS = 0.6;     // rotation at full deflection
    double maxPollSeconds = 0.1;  // a longer poll (a stall) moves as far as this one
};

/// A 6-degree-of-freedom 3D mouse as a rate device: the cap's deflection is a velocity, integrated
/// into a position (view frame) from a starting point and into an orientation from the identity. The
/// latest deflection holds until the device reports another (it reports changes, and zero on release).
/// Buttons: device button 0 runs the bur (bit 0), button 1 brings the drill back (bit 1). No force
/// output. Poll from one thread only.
class HidSpaceMouse final : public InputDevice {
public:
    static constexpr double kMmPerUnit = 51.2;
    static constexpr int kMaxReportsPerPoll = 64;  // a flood of reports cannot hold up a step
    static constexpr std::size_t kReportBytes = 64;

    HidSpaceMouse(std::unique_ptr<HidTransport> transport, const Vector3& start,
                  SpaceMouseScales scales = {});

    /// Reads the pending reports (up to kMaxReportsPerPoll), then moves by the held rate over dt. Invalid
    /// (and at rest) after a read error; the position is kept.
    DeviceSample poll(double dt) override;
    const char* name() const override { return "3D mouse"; }

    /// Moves the hand's point (e.g. after the drill was brought back), keeping the orientation.
    void setPosition(const Vector3& position);
    Vector3 position() const;

    /// Share of full speed for one axis' counts: 0 inside the dead zone, +-1 at full scale and beyond.
    static double deflection(int counts, const SpaceMouseScales& scales);
    /// Device axes (x right, y toward the user, z down) to the view frame (x right, y up, z toward the
    /// viewer): pushing the cap away from the user moves into the screen.
    static std::array<double, 3> toViewFrame(const std::array<double, 3>& device);

private:
    void readPending(bool* ok);
    void turn(const std::array<double, 3>& omega, double dt);

    std::unique_ptr<HidTransport> transport_;
    SpaceMouseScales scales_;
    double position_[3];                                          // view frame, units
    double rotation_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // view frame
    std::array<std::int16_t, 3> translation_{}, rotationRate_{};  // latest raw counts
    std::uint32_t buttons_ = 0;
};

/// Opens the first present 3D mouse among the common vendor and product ids. On failure (none
/// present, no permission, the HID library cannot start) returns null and sets *message (if given)
/// to one line; on success *message names the device opened. The HID library is shut down when the
/// last device opened this way is destroyed.
std::unique_ptr<InputDevice> openSpaceMouse(std::string* message, const Vector3& start = Vector3{});

}  // namespace tsr
