// Hounsfield units <-> simulator density (0 = removed or soft, 1 = densest bone): a piecewise-linear map.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tsr::scans {

/// Knots (HU, density), HU strictly increasing, density non-decreasing in [0, 1]; constant beyond the ends.
struct HuMap {
    std::vector<std::pair<double, double>> knots;

    /// Air, fat, water and soft tissue 0; bone from 200 HU ramping to 1 at 2000 HU.
    static HuMap standard();
    /// Parses "HU:D,HU:D,..." (at least two knots); false with `error` naming the fault.
    static bool parse(const std::string& text, HuMap& out, std::string* error);
    std::string text() const;

    double density(double hu) const;
    /// The inverse on the rising part: 0 gives the air value, a density above the last knot its HU.
    double hounsfield(double density) const;
};

/// The value written for density 0 (air) on export.
inline constexpr double kAirHounsfield = -1000.0;

}  // namespace tsr::scans
