#pragma once
// The volumes an assessment reads: the data set's labels and bone density, and session densities,
// read through the project's checked volume reader.
#include <cstdint>
#include <string>
#include <vector>

#include "assessment/DistanceTransform.h"

namespace tsr::assessment {

/// The volume frame is a cube of this edge whatever the voxel counts (a scaled data set keeps its anatomy).
inline constexpr float kVolumeExtentMm = 51.2f;

struct Dataset {
    Grid grid{};
    std::string version;                // generator_version.txt, trimmed
    std::vector<std::uint8_t> labels;   // segment ids, x fastest
    std::vector<std::uint8_t> density;  // bone density bytes as in voxel_data.vdf
    std::size_t voxels() const { return labels.size(); }
    double voxelMm3() const { return double(grid.sx) * grid.sy * grid.sz; }
};

/// Reads dir/test_info.vdf, dir/voxel_data.vdf and dir/generator_version.txt. False with one line in *error.
bool loadDataset(const std::string& dir, Dataset& out, std::string* error);

/// Reads a session file (.vd) over the data set's dimensions: its header must name the same
/// dimensions and its payload hold one byte per voxel. False with one line in *error.
bool loadSession(const std::string& path, const Dataset& dataset, std::vector<std::uint8_t>& out,
                 std::string* error);

/// A voxel is removed when its density fell below half of the data set's.
inline bool isRemoved(std::uint8_t original, std::uint8_t now) {
    return original > 0 && 2 * unsigned(now) < unsigned(original);
}

/// The removed set of a session as a 0/1 mask; *count gets its size.
std::vector<std::uint8_t> removedMask(const Dataset& dataset, const std::vector<std::uint8_t>& session,
                                      std::size_t* count, int threads);

}  // namespace tsr::assessment
