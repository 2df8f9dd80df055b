#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

namespace tsr {

/// Writes a file through a temporary file beside it that is renamed into place, so that a failure
/// (writer returns false, stream error, full disk, unwritable directory) leaves the old file untouched.
/// Returns false and fills *error (if given) on failure; the temporary file is then removed.
bool writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& writer,
                         std::string* error);

/// The same for one block of bytes (large binary files).
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, std::string* error);

/// Removes the temporary files ("NAME.tmp.<pid>.<n>") that a killed write left beside `path`: those whose
/// process no longer runs. Every write above does this first. Returns how many were removed.
std::size_t removeStaleTemporaries(const std::string& path);
/// The same for the temporaries of every target in `directory` (a start-up sweep).
std::size_t removeStaleTemporariesIn(const std::string& directory);

}  // namespace tsr
