#pragma once

#include "settings/ParameterSettings.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

namespace tsr::test {

inline void setDistinct(float& v, int i) {
    v = static_cast<float>(i) + 0.25f;
}
inline void setDistinct(double& v, int i) {
    v = i + 0.125;
}
inline void setDistinct(int& v, int i) {
    v = i * 10 - 500;
}
inline void setDistinct(bool& v, int i) {
    v = (i % 2) == 1;
}
inline void setDistinct(std::string& v, int i) {
    v = "../Data/file_" + std::to_string(i) + " <&\"'>.ase";
}
inline void setDistinct(Vector3& v, int i) {
    v = Vector3(static_cast<float>(i), static_cast<float>(i) + 0.5f, -static_cast<float>(i) / 3.0f);
}

/// Every field a value of its own (field number i), so that a swapped or dropped field shows.
inline ParameterValues distinctValues() {
    ParameterValues v;
    int i = 0;
#define TSR_PARAMETER_FIELD(type, key) setDistinct(v.key, ++i);
#include "settings/ParameterFields.h"
#undef TSR_PARAMETER_FIELD
    return v;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

/// While it lives, every write past `bytes` fails with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

/// The pid of a process that has just ended (a child, reaped), as a killed save leaves behind.
inline pid_t deadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

inline std::string goldenPath() {
    return std::string(TSR_SOURCE_DIR) + "/tests/settings/data/golden_settings.xml";
}

}  // namespace tsr::test
