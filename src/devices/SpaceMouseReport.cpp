/*
 * Decodes raw HID reports into axis counts and button bits, and chooses which of the enumerated
 * HID interfaces to open. The two halves share no state: the choice is made once on opening, the
 * decoding for each report read.
 */
#include "devices/SpaceMouseReport.h"

#include <algorithm>

namespace tsr {

namespace {

struct DeviceId {
    std::uint16_t vendor, product;
};

constexpr DeviceId kDevices[] = {
    {0x046d, 0xc603}, {0x046d, 0xc605}, {0x046d, 0xc606}, {0x046d, 0xc621}, {0x046d, 0xc623},
    {0x046d, 0xc625}, {0x046d, 0xc626}, {0x046d, 0xc627}, {0x046d, 0xc628}, {0x046d, 0xc629},
    {0x046d, 0xc62b}, {0x046d, 0xc640}, {0x256f, 0xc62e}, {0x256f, 0xc62f}, {0x256f, 0xc631},
    {0x256f, 0xc632}, {0x256f, 0xc633}, {0x256f, 0xc635}, {0x256f, 0xc652},
};

// Reads three little-endian signed values without a bounds check, so callers must ensure first + 6
// bytes. The bytes 5e 01 give 350, and a2 fe give -350.
std::array<std::int16_t, 3> axes(std::span<const std::uint8_t> r, std::size_t first) {
    std::array<std::int16_t, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto lo = r[first + 2 * i], hi = r[first + 2 * i + 1];
        v[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    }
    return v;
}

}  // namespace

std::optional<SpaceMouseReport> parseSpaceMouseReport(std::span<const std::uint8_t> report) {
    if (report.empty()) return std::nullopt;
    SpaceMouseReport out;
    switch (report[0]) {
        case 1:
            // Seven bytes are the id and three axes of two bytes each.
            if (report.size() < 7) return std::nullopt;
            out.hasTranslation = true;
            out.translation = axes(report, 1);
            // A report of 13 bytes or more carries the rotation behind the translation; a shorter
            // one leaves hasRotation unset, and the reader keeps its earlier rotation.
            if (report.size() >= 13) {
                out.hasRotation = true;
                out.rotation = axes(report, 7);
            }
            return out;
        case 2:
            if (report.size() < 7) return std::nullopt;
            out.hasRotation = true;
            out.rotation = axes(report, 1);
            return out;
        case 3: {
            if (report.size() < 2) return std::nullopt;
            out.hasButtons = true;
            // Four bytes at most keep the shift below 32.
            const std::size_t bytes = std::min<std::size_t>(report.size() - 1, 4);
            for (std::size_t i = 0; i < bytes; ++i) out.buttons |= std::uint32_t{report[1 + i]} << (8 * i);
            return out;
        }
        default:
            return std::nullopt;
    }
}

bool isSpaceMouse(std::uint16_t vendorId, std::uint16_t productId) {
    return std::any_of(std::begin(kDevices), std::end(kDevices),
                       [&](const DeviceId& d) { return d.vendor == vendorId && d.product == productId; });
}

int pickSpaceMouse(std::span<const HidCandidate> candidates) {
    int fallback = -1;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const HidCandidate& c = candidates[i];
        if (!isSpaceMouse(c.vendorId, c.productId)) continue;
        // One device can be listed as several interfaces. Page 1 with usage 8 is the HID
        // multi-axis controller, which wins over an earlier match; otherwise the first known
        // device is taken, or -1 if there is none.
        if (c.usagePage == 1 && c.usage == 8) return static_cast<int>(i);
        if (fallback < 0) fallback = static_cast<int>(i);
    }
    return fallback;
}

}  // namespace tsr
