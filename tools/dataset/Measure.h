// Figures a surgeon checks on a temporal bone, measured on the generated label volume: depths from the
// cortex, plates between structures, the seal of the drum, the cell tracts and loose bone.
#pragma once

#include "Common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tsr::dataset {

/// Label grid as read back or generated: dimensions and voxel size in millimetres, x fastest.
struct LabelView {
    int nx = 0, ny = 0, nz = 0;
    double hx = 0, hy = 0, hz = 0;
    const uint8_t* label = nullptr;
    const uint8_t* density = nullptr;  ///< optional
};

/// Where the measurements start (millimetres): points a surgeon finds by eye.
namespace landmark {
inline constexpr V3 kMacEwen{25.5, 31.5, 0};            ///< suprameatal triangle, x and y
inline constexpr V3 kCanalOpening{31.0, 28.4, 0};       ///< x and y of the canal's lateral end
inline constexpr V3 kAntrum{22.5, 32.8, 26.9};          ///< centre of the antrum
inline constexpr V3 kMastoidFacial{24.2, 19.0, 0};      ///< x and y over the mastoid facial segment
inline constexpr double kSinusLevel[2] = {28.0, 31.0};  ///< y and z of the line behind the canal
}  // namespace landmark

/// One measured figure with the range it should fall in (lo > hi: no range, reported only).
struct Figure {
    std::string key;
    std::string what;
    double value = 0;
    double lo = 1, hi = 0;
    V3 where;
    bool inRange() const { return lo > hi || (value >= lo && value <= hi); }
};

std::vector<Figure> measureAnatomy(const LabelView& v);

/// Depth of each label along rays from the lateral surface: one line per ray, "label@depth" entries
/// for every change of label, the depth in mm from the first bone voxel.
std::string rayTable(const LabelView& v);

}  // namespace tsr::dataset
