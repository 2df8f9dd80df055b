// The colour volume: an RGBA colour per voxel compressed to a DXT5 DDS volume texture.
#pragma once

#include "Phantom.h"

#include <array>
#include <string>

namespace tsr::dataset {

/// The colour (RGBA, 0-255) a voxel shows: tissue colour by label, bone tinted by its tone (intrinsic
/// density) and every tissue by the shade noise.
std::array<uint8_t, 4> voxelColour(uint8_t label, uint8_t tone, uint8_t shade);

/// Writes the DDS volume (depth = nz slices, DXT5). Rows are stored bottom-up so that a reader that
/// mirrors every slice on load puts row y of the data at voxel row y.
bool writeColourVolume(const std::string& path, const Phantom& ph, int threads, std::string* error);

}  // namespace tsr::dataset
