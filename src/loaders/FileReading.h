#pragma once
// Opening and reading input files for every reader: only regular files of a bounded size are opened,
// and the open never waits (a FIFO or a device in place of a data file would block or never end).
// Header-only, so that every module can use it without linking the loaders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace tsr {

/// Size caps of the readers, far above any file of the data set but below what would exhaust memory.
inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxMeshFileBytes = 512 * kMiB;     // OBJ and ASE text
inline constexpr std::uint64_t kMaxImageFileBytes = 256 * kMiB;    // pictures, DDS images
inline constexpr std::uint64_t kMaxVolumeFileBytes = 4096 * kMiB;  // a header's int32 length allows 2 GiB
inline constexpr std::uint64_t kMaxShaderFileBytes = 16 * kMiB;

/// Why `path` cannot be read as a regular file of at most maxBytes ("… is a FIFO, not a regular
/// file"); empty when it can. Does not open the file.
std::string regularFileProblem(const std::string& path, std::uint64_t maxBytes);

/// A regular file open for reading; move-only, closed on destruction.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    /// Opens path when it is a regular file of at most maxBytes; otherwise false with `error` naming
    /// the path and the reason.
    bool open(const std::string& path, std::uint64_t maxBytes, std::string* error = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    /// The length when opened.
    std::uint64_t size() const { return size_; }
    /// Reads up to n bytes from the current position; the count read (short only at the end of the
    /// file), or -1 on a read error.
    std::int64_t read(void* buffer, std::size_t n);
    void close();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

/// Reads the whole of a regular file of at most maxBytes into `out`; false with `error` naming the
/// path and the reason otherwise.
bool readWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                   std::string* error = nullptr);

// ---- implementation

namespace file_reading_detail {

inline const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

inline std::string problemOf(const std::string& path, const struct stat& info, std::uint64_t maxBytes) {
    if (!S_ISREG(info.st_mode)) return path + " is " + kindOf(info.st_mode) + ", not a regular file";
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes)
        return path + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
               " accepted";
    return {};
}

inline bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

}  // namespace file_reading_detail

inline std::string regularFileProblem(const std::string& path, std::uint64_t maxBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "cannot open " + path + ": " + std::strerror(errno);
    return file_reading_detail::problemOf(path, info, maxBytes);
}

inline ReadOnlyFile::~ReadOnlyFile() {
    close();
}

inline ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

inline ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

inline void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

inline bool ReadOnlyFile::open(const std::string& path, std::uint64_t maxBytes, std::string* error) {
    close();
    // checked before the open, which alone can have effects on a device
    if (std::string why = regularFileProblem(path, maxBytes); !why.empty())
        return file_reading_detail::fail(error, why);
    // non-blocking: if a FIFO took the file's place since the check, the open still returns at once
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return file_reading_detail::fail(error, "cannot open " + path + ": " + std::strerror(errno));
    struct stat info {};
    std::string why = ::fstat(fd, &info) != 0 ? "cannot read " + path + ": " + std::strerror(errno)
                                              : file_reading_detail::problemOf(path, info, maxBytes);
    if (!why.empty()) {
        ::close(fd);
        return file_reading_detail::fail(error, why);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return true;
}

inline std::int64_t ReadOnlyFile::read(void* buffer, std::size_t n) {
    if (fd_ < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        // a single read returns at most about 2 GiB on Linux
        const std::size_t chunk = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        const ssize_t got = ::read(fd_, out + done, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

inline bool readWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes,
                          std::string* error) {
    out.clear();
    ReadOnlyFile file;
    if (!file.open(path, maxBytes, error)) return false;
    if (file.size() > out.max_size()) return file_reading_detail::fail(error, path + " is too large to read");
    try {
        out.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return file_reading_detail::fail(
            error, "cannot allocate " + std::to_string(file.size()) + " bytes for " + path);
    }
    const std::int64_t got = file.read(out.data(), out.size());
    if (got < 0) {
        out.clear();
        return file_reading_detail::fail(error, "cannot read " + path + ": " + std::strerror(errno));
    }
    // a file that shrank while being read keeps what was read
    out.resize(static_cast<std::size_t>(got));
    return true;
}

}  // namespace tsr
