// The procedural right temporal bone: labels, densities and the distance-to-critical-structure volume.
#pragma once

#include "Common.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tsr::dataset {

/// Segment ids of the label volume.
enum Label : uint8_t {
    kEmpty = 0,
    kBone = 1,
    kDura = 2,
    kDrum = 3,
    kFacialis = 4,
    kSinus = 5,
    kStapes = 6,
    kMalleus = 7,
    kIncus = 8,
    kCarotis = 9,
    kVertebral = 10,
    kTuba = 11,
    kTrigeminus = 12,
    kCns = 13,
    kInnerEar = 14,
    kColesteatoma = 15,
};

/// Voxel grid: dimensions and voxel size in millimetres.
struct Grid {
    int nx = 0, ny = 0, nz = 0;
    double hx = 0, hy = 0, hz = 0;
    size_t count() const { return static_cast<size_t>(nx) * ny * nz; }
    size_t index(int x, int y, int z) const {
        return static_cast<size_t>(x) + static_cast<size_t>(nx) * (y + static_cast<size_t>(ny) * z);
    }
    V3 centre(int x, int y, int z) const { return {(x + 0.5) * hx, (y + 0.5) * hy, (z + 0.5) * hz}; }
};

/// The full-size grid divided by `scale` (1 = 256 x 256 x 512 voxels over 51.2 mm).
Grid makeGrid(int scale);

/// Generated volumes, one byte per voxel in file order (x fastest).
struct Phantom {
    Grid grid;
    std::vector<uint8_t> label;     ///< segment id
    std::vector<uint8_t> density;   ///< byte of the density value (value x 255)
    std::vector<uint8_t> distance;  ///< 255 touching a critical structure, 0 at 5 mm or more
    std::vector<uint8_t> shade;     ///< 128 +- low-frequency tint used for the colour volume
    std::vector<uint8_t>
        tone;  ///< bone density before edge antialiasing (colour of cortex or cancellous bone)
};

Phantom buildPhantom(int scale, int threads);

}  // namespace tsr::dataset
