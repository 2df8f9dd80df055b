#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tsr {

/// What one HID input report of a 6-degree-of-freedom 3D mouse carried, in raw device counts and axes
/// (x right, y toward the user, z down; rotations about those axes).
struct SpaceMouseReport {
    bool hasTranslation = false, hasRotation = false, hasButtons = false;
    std::array<std::int16_t, 3> translation{};
    std::array<std::int16_t, 3> rotation{};
    std::uint32_t buttons = 0;  // bit i: device button i (the first 32)

    friend bool operator==(const SpaceMouseReport&, const SpaceMouseReport&) = default;
};

/// Parses one input report, report id first. Report 1: translation (3 x int16 LE), on newer devices
/// 13 bytes long with rotation in bytes 7..12; report 2: rotation; report 3: button mask (LE bytes).
/// Anything too short or of another id gives nothing; trailing bytes are ignored.
std::optional<SpaceMouseReport> parseSpaceMouseReport(std::span<const std::uint8_t> report);

/// True for the vendor and product ids of the common 3D mice.
bool isSpaceMouse(std::uint16_t vendorId, std::uint16_t productId);

/// One HID interface found by enumeration.
struct HidCandidate {
    std::uint16_t vendorId = 0, productId = 0;
    std::uint16_t usagePage = 0, usage = 0;  // 0: the backend does not know
    std::string path;
};

/// Index of the interface to open, -1 when there is none: the first 3D mouse interface (in enumeration
/// order) that is a multi-axis controller (usage page 1, usage 8), else the first 3D mouse interface at
/// all. Receivers and newer devices expose further interfaces (keyboard, vendor) that carry no motion.
int pickSpaceMouse(std::span<const HidCandidate> candidates);

}  // namespace tsr
