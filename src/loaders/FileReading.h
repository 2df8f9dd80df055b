#pragma once
// Whole-file reads for the readers, which all parse from memory.
#include <string>

namespace tsr {

/// Reads the whole file into `out`; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& out);

}  // namespace tsr
