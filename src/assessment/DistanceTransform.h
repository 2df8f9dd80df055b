#pragma once
// Exact Euclidean distance transform of a voxel mask with anisotropic voxels.
#include <cstdint>
#include <span>
#include <vector>

namespace tsr::assessment {

struct Grid {
    int nx, ny, nz;
    float sx, sy, sz;  // voxel counts and voxel size in mm
};

// Euclidean distance in mm from every voxel to the nearest voxel whose mask byte is non-zero
// (0 inside the mask; +infinity everywhere when the mask is empty). Exact, separable
// (lower envelope of parabolas per axis), anisotropic spacing, parallel over `threads`.
// When `nearest` is given it receives the linear index (x + nx*(y + ny*z)) of that nearest voxel
// (UINT32_MAX when the mask is empty).
std::vector<float> distanceToMask(const Grid& g, std::span<const std::uint8_t> mask, int threads,
                                  std::vector<std::uint32_t>* nearest = nullptr);

}  // namespace tsr::assessment
