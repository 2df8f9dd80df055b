#include "loaders/FileReading.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

namespace tsr {

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    // a directory or device reports no usable length (a directory's is huge)
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec || length > out.max_size()) return false;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file) return false;
    try {
        out.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;
    }
    file.read(out.data(), static_cast<std::streamsize>(length));
    // a file that shrank while being read keeps what was read
    out.resize(static_cast<std::size_t>(file.gcount()));
    return !file.bad();
}

}  // namespace tsr
