// NIfTI-2 (and NIfTI-1) through the NIfTI reference library, for what ITK 5.2's NIfTI IO cannot read.
#pragma once

#include "scans/ScanImage.h"

#include <string>

namespace tsr::scans {

/// Reads a scalar 3D NIfTI file into LPS geometry (the file's RAS world converted); false with `error`.
bool readNiftiLibrary(const std::string& path, ScanImage& out, std::string* error);

}  // namespace tsr::scans
