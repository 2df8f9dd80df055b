// preview.png of a specimen: the bone seen from lateral beside a slice through the cube's centre.
#pragma once

#include "dataset/Phantom.h"

#include <string>

namespace tsr::importer {

bool writeSpecimenPreview(const std::string& path, const tsr::dataset::Phantom& ph, std::string* error);

}  // namespace tsr::importer
