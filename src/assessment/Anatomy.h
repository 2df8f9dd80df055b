#pragma once
// The regions an assessment needs that the label volume does not name: the canal's lumen, the antrum,
// the air cells, the tegmen, the sinodural angle, the lateral semicircular canal, and a region for
// every bone voxel. They are found in the data set's labels and density alone (docs/assessment.md).
#include <cstdint>
#include <string>
#include <vector>

#include "assessment/Volumes.h"

namespace tsr::assessment {

/// A box of voxels lo <= p < hi.
struct Box {
    int lo[3] = {0, 0, 0};
    int hi[3] = {0, 0, 0};
    bool empty() const { return hi[0] <= lo[0] || hi[1] <= lo[1] || hi[2] <= lo[2]; }
    int size(int a) const { return hi[a] - lo[a]; }
    std::size_t count() const { return empty() ? 0 : std::size_t(size(0)) * size(1) * size(2); }
    /// Grown by mm on every side, clamped to the grid.
    Box grown(const Grid& g, float mm) const;
    Box intersected(const Box& o) const;
};

/// Bits of Anatomy::flags.
enum AnatomyFlag : std::uint8_t {
    kOutsideAir = 1,  // air connected to the volume's faces (includes the canal's lumen)
    kCanalLumen = 2,  // the external canal's lumen, deeper than 1.5 mm from its opening
    kAntrumAir = 4,
    kCellAir = 8,  // mastoid air cells: enclosed air that is neither antrum nor middle ear
    kTegmen = 16,  // dura lying on the bone roof over the mastoid and middle-ear air
    kLateralCanal = 32,
    kSinodural = 64,  // bone within 2 mm of both the sinus and the tegmen
    kInnerAir = 128,  // air not connected to the faces (middle ear, antrum, cells)
};

enum class Region : std::uint8_t { Other, Cortex, CanalWall, Antrum, AirCells, OticCapsule };
inline constexpr int kRegionCount = 6;
const char* regionName(Region r);

struct Anatomy {
    Grid grid{};
    std::vector<std::uint8_t> flags;   // AnatomyFlag bits per voxel
    std::vector<std::uint8_t> region;  // Region of every voxel that holds density
    std::size_t count[8] = {};         // voxels per flag bit (bit index)
    double antrumCentreMm[3] = {0, 0, 0};
    float antrumOpeningMm = 0;       // the ball radius that found the antrum
    std::vector<std::string> notes;  // regions that could not be found
};

/// Finds the regions; deterministic, independent of `threads`.
Anatomy analyseAnatomy(const Dataset& dataset, int threads);

/// The voxels within `mm` of a set, computed inside `box` only: out[local] for the box's voxels
/// (x fastest), exact wherever the true distance is at most the box's margin around the set.
template <class IsSet>
std::vector<float> distanceInBox(const Grid& g, const Box& box, IsSet isSet, int threads);

}  // namespace tsr::assessment

#include "assessment/DistanceInBox.h"
