#pragma once
// Paths that are not regular files (a FIFO, a directory, an endless device) for the readers' refusal tests,
// and a guard that turns a read blocked on the FIFO into a test failure instead of a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tsr::test {

struct SpecialFile {
    const char* kind;
    std::string path;
};

/// A FIFO and a directory named after `stem` in the working directory, and /dev/zero.
inline std::vector<SpecialFile> specialFiles(const std::string& stem) {
    const std::string fifo = stem + ".fifo";
    const std::string dir = stem + ".dir";
    std::filesystem::remove(fifo);
    std::filesystem::create_directories(dir);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    return {{"FIFO", fifo}, {"directory", dir}, {"endless device", "/dev/zero"}};
}

/// Runs `read` on the calling thread (GL calls stay on theirs); true when it returned within five
/// seconds. A read still blocked on the FIFO then is released by a writer opening and closing it, so that
/// the test fails instead of hanging.
inline bool returnsPromptly(const std::function<void()>& read, const std::string& fifo) {
    std::atomic<bool> finished{false}, released{false};
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!finished) {
            if (std::chrono::steady_clock::now() >= deadline) {
                const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    released = true;
                    ::close(writer);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    read();
    finished = true;
    watchdog.join();
    return !released;
}

}  // namespace tsr::test
