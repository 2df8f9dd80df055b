// preview.png of a specimen: the bone seen from lateral beside a slice through the cube's centre.
#pragma once

#include "dataset/Phantom.h"

#include <string>

namespace tsr::dataset {

bool writeSpecimenPreview(const std::string& path, const Phantom& ph, std::string* error);

}  // namespace tsr::dataset
