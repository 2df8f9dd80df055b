#pragma once
// Offscreen pictures of the cavity for the report: an orthographic ray caster on the CPU over the
// label and density volumes, remaining bone semi-transparent so the structures under it show.
#include <array>
#include <string>
#include <vector>

#include "assessment/Png.h"
#include "assessment/Volumes.h"

namespace tsr::assessment {

struct View {
    std::string name;
    std::array<float, 3> dir{0, 0, -1};  // viewing direction, volume frame
    std::array<float, 3> up{0, 1, 0};
    std::array<float, 3> centreMm{25.6f, 25.6f, 25.6f};
    float extentMm = kVolumeExtentMm;  // width and height shown
    int pixels = 320;
};

/// The lateral, superior and operating views; the operating view looks along `operatingDir` (the
/// recorded view, else the usual oblique one) at the cavity's centre.
std::vector<View> reportViews(const Dataset& dataset, const std::vector<std::uint8_t>& removed,
                              const float* operatingDir, const float* operatingUp);

/// Renders the session's volume: remaining bone ivory and translucent, the cavity's walls tinted, every
/// structure in its colour, a 10 mm scale bar.
Image renderView(const Dataset& dataset, const std::vector<std::uint8_t>& session,
                 const std::vector<std::uint8_t>& removed, const View& view, int threads);

/// The colour a structure is drawn in (pictures and legends).
std::array<std::uint8_t, 3> structureColour(int label);

}  // namespace tsr::assessment
