#pragma once
// The outcome of a load the program cannot start without, in the volume reader's result style.

#include <string>
#include <utility>

namespace tsr {

/// Success, or why the load failed in words a user can act on (it names the file). Libraries return it;
/// only the application decides to end the process (app/StartUp).
struct LoadResult {
    bool failed = false;
    std::string message;

    bool ok() const { return !failed; }
    explicit operator bool() const { return ok(); }
    static LoadResult success() { return {}; }
    static LoadResult failure(std::string text) { return {true, std::move(text)}; }
};

}  // namespace tsr
