// Preview pictures of the phantom for looking at it while it is built (never shipped).
#pragma once

#include "Phantom.h"

#include <string>

namespace tsr::dataset {

/// Writes axial, coronal and sagittal slices through the ear canal (labels in false colour beside
/// density in grey) and first-hit renders from lateral into `dir`; false with `error` on failure.
bool writePreview(const std::string& dir, const Phantom& ph, std::string* error);

/// Prints the smallest distance between pairs of structures and where it occurs.
void reportPlates(const Phantom& ph);

}  // namespace tsr::dataset
