#include "loaders/FileReading.h"

#include <fstream>

namespace tsr {

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    std::ifstream file(path, std::ios::in | std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff length = file.tellg();
    if (length < 0) return false;  // not a regular file
    out.resize(static_cast<std::size_t>(length));
    file.seekg(0);
    file.read(out.data(), length);
    // a file that shrank while being read keeps what was read
    out.resize(static_cast<std::size_t>(file.gcount()));
    return !file.bad();
}

}  // namespace tsr
