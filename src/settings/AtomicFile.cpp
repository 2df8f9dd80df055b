#include "settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr {

namespace {

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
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

bool writeFileAtomically(const std::string& path, const std::function<bool(std::ostream&)>& writer,
                         std::string* error) {
    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) return fail(error, systemError("cannot create a temporary file for", path));
    copyMode(path, fd);
    bool ok = false;
    {
        std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
        if (!out) {
            ::close(fd);
            ::unlink(tempPath.c_str());
            return fail(error, "cannot open the temporary file " + tempPath);
        }
        try {
            ok = writer(out);
            out.flush();
            ok = ok && out.good();
            out.close();
            ok = ok && !out.fail();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return fail(error, "writing " + path + " failed");
    }
    return commit(fd, tempPath, path, error);
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, std::string* error) {
    std::string tempPath;
    const int fd = createTemporary(path, tempPath);
    if (fd < 0) return fail(error, systemError("cannot create a temporary file for", path));
    copyMode(path, fd);
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string message = systemError("cannot write", path);
            ::close(fd);
            ::unlink(tempPath.c_str());
            return fail(error, message);
        }
        done += static_cast<std::size_t>(n);
    }
    return commit(fd, tempPath, path, error);
}

}  // namespace tsr
