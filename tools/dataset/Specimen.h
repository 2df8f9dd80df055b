// A specimen's volumes from its densities and labels: the files the program loads from a specimen folder.
#pragma once

#include "Phantom.h"

#include <functional>
#include <string>

namespace tsr::dataset {

/// Fills ph.distance: 255 touching a critical structure (a label above bone), 0 at 5 mm or more.
void computeDistance(Phantom& ph, int threads);

/// Called before each file with its name, for a progress display.
using StepReport = std::function<void(const char* file)>;

/// Writes the label, density, bone and distance volumes and the colour volume into `dir` under the
/// program's names (test_info.vdf, voxel_data.vdf, bone_flip.vdf, test.vdf, CV.dat).
bool writeSpecimenVolumes(const std::string& dir, const Phantom& ph, int threads, std::string* error,
                          const StepReport& report = {});

}  // namespace tsr::dataset
