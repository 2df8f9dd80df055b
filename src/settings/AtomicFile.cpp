#include "settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <ostream>
#include <streambuf>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string systemError(const std::string& what, const std::string& path, int e) {
    return what + " " + path + ": " + (e == ENOSPC || e == EDQUOT ? "the disk is full" : std::strerror(e));
}

std::string systemError(const std::string& what, const std::string& path) {
    return systemError(what, path, errno);
}

/// Writes all bytes; on failure keeps the reason in `reason` (a write of nothing counts as EIO).
bool writeAll(int fd, const char* bytes, std::size_t size, int& reason) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            reason = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

/// A stream buffer straight onto the temporary's descriptor: a failed write keeps its errno, which a
/// std::ofstream drops (a full disk would read as "writing failed").
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd), buffer_(64 * 1024) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    int reason() const { return reason_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        if (reason_ != 0) return false;
        if (!writeAll(fd_, pbase(), static_cast<std::size_t>(pptr() - pbase()), reason_)) return false;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    int fd_;
    int reason_ = 0;
    std::vector<char> buffer_;
};

/// Parses a run of decimal digits at text[at..]; false when there is none or it overflows.
bool parseNumber(const std::string& text, std::size_t& at, long long& value) {
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (at - start >= 18) return false;  // past any pid or counter this program writes
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return at > start;
}

/// The pid of a temporary-file name "<target>.tmp.<pid>.<n>", or -1; an empty target matches any.
long long temporaryPid(const std::string& name, const std::string& target) {
    std::size_t at;
    if (target.empty()) {
        at = name.rfind(".tmp.");
        if (at == std::string::npos || at == 0) return -1;
        at += 5;
    } else {
        const std::string prefix = target + ".tmp.";
        if (name.compare(0, prefix.size(), prefix) != 0) return -1;
        at = prefix.size();
    }
    long long pid = 0, counter = 0;
    if (!parseNumber(name, at, pid) || at >= name.size() || name[at] != '.') return -1;
    ++at;
    if (!parseNumber(name, at, counter) || at != name.size()) return -1;
    return pid;
}

/// A pid whose process is gone; another user's process (EPERM) still counts as running.
bool processGone(long long pid) {
    if (pid <= 0 || pid > 0x3fffffff) return false;
    if (pid == static_cast<long long>(::getpid())) return false;  // ours may be writing it now
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::size_t removeStale(const std::string& directory, const std::string& target) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return 0;
    std::size_t removed = 0;
    const int savedErrno = errno;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!processGone(temporaryPid(name, target))) continue;
        const std::string path = (directory.empty() ? std::string() : directory + "/") + name;
        struct stat st;
        // only plain files: never follow a link or touch a directory of that name
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    errno = savedErrno;
    return removed;
}

/// Creates a new, unique temporary file beside the target; returns its descriptor or -1.
int createTemporary(const std::string& path, std::string& tempPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

/// Keeps the permissions of the file being replaced.
void copyMode(const std::string& path, int fd) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
}

/// fsync, close and rename into place; removes the temporary on any failure.
bool commit(int fd, const std::string& tempPath, const std::string& path, std::string* error) {
    if (::fsync(fd) != 0) {
        const std::string message = systemError("cannot sync", tempPath);
        ::close(fd);
        ::unlink(tempPath.c_str());
        return fail(error, message);
    }
    if (::close(fd) != 0) {
        const std::string message = systemError("cannot close", tempPath);
        ::unlink(tempPath.c_str());
        return fail(error, message);
    }
    if (::rename(tempPath.c_str(), path.c_str()) != 0) {
        const std::string message = systemError("cannot rename the temporary file onto", path);
        ::unlink(tempPath.c_str());
        return fail(error, message);
    }
    return true;
}

}  // namespace

std::size_t removeStaleTemporaries(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return removeStale("", path);
    if (slash + 1 == path.size()) return 0;  // a directory is no target
    return removeStale(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
}

std::size_t removeStaleTemporariesIn(const std::string& directory) {
    return removeStale(directory, "");
}

bool writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& writer,
                         std::string* error) {
    removeStaleTemporaries(path);
    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) return fail(error, systemError("cannot create a temporary file for", path));
    copyMode(path, fd);
    DescriptorBuffer buffer(fd);
    bool ok = false;
    try {
        std::ostream out(&buffer);
        ok = writer(out);
        out.flush();
        ok = ok && out.good();
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        if (buffer.reason() != 0) return fail(error, systemError("cannot write", path, buffer.reason()));
        return fail(error, "writing " + path + " failed");
    }
    return commit(fd, tempPath, path, error);
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, std::string* error) {
    removeStaleTemporaries(path);
    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) return fail(error, systemError("cannot create a temporary file for", path));
    copyMode(path, fd);
    int reason = 0;
    if (!writeAll(fd, static_cast<const char*>(data), size, reason)) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return fail(error, systemError("cannot write", path, reason));
    }
    return commit(fd, tempPath, path, error);
}

}  // namespace tsr
