#pragma once

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>

namespace tsr {

/// Channels of the gated log; indices 5 and above are the unknown module.
enum LogModule : int {
    ModuleShader = 0,
    ModuleFbo = 1,
    ModuleGui = 2,
    ModuleInteraction = 3,
    ModuleVolumeData = 4,
};

/// The process-wide log: "logfile.txt", "shader_log.txt" and a module-gated channel to a text view.
class Log {
public:
    /// Collects one line and writes it whole and flushed, under the log's lock, when it is destroyed.
    class LineWriter {
    public:
        LineWriter(std::ofstream& stream, std::mutex& mutex) : stream_(&stream), mutex_(&mutex) {}
        LineWriter(LineWriter&& other) noexcept
            : stream_(other.stream_), mutex_(other.mutex_), text_(std::move(other.text_)) {
            other.stream_ = nullptr;
        }
        LineWriter(const LineWriter&) = delete;
        LineWriter& operator=(const LineWriter&) = delete;
        LineWriter& operator=(LineWriter&&) = delete;
        ~LineWriter();

        template <class T>
        LineWriter& operator<<(const T& value) {
            text_ << value;
            return *this;
        }
        /// Stream manipulators such as std::setprecision or std::hex.
        LineWriter& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
            text_ << manipulator;
            return *this;
        }

    private:
        std::ofstream* stream_;
        std::mutex* mutex_;
        std::ostringstream text_;
    };

    static constexpr int moduleCount = 6;

    static Log& instance();
    /// nullptr restores the normal instance.
    static void setInstanceForTesting(Log* replacement);

    /// Opens (truncates) "logfile.txt" and "shader_log.txt" in the working directory.
    Log();
    /// Opens (truncates) the two given files. A file that cannot be opened swallows its lines.
    Log(const std::string& logPath, const std::string& shaderLogPath);
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    /// `Log::instance().line() << "text" << value;` writes one whole line to "logfile.txt".
    LineWriter line() { return LineWriter(out, mutex_); }
    /// The same for "shader_log.txt".
    LineWriter shaderLine() { return LineWriter(shaderOut, mutex_); }

    /// "Shader:", "Fbo:", "Gui:", "Interaction:", "VolumeData:", or "Unknown module:" for any other index.
    static const char* moduleName(int module);
    /// Switches a channel and tells the text view ("Fbo: log enabled").
    void setModuleEnabled(bool on, int module);
    bool isModuleEnabled(int module) const;
    /// Shown as a paragraph in the text view if the module is enabled and level >= minimumLevel.
    void write(const char* message, int module, int level);
    void write(const std::string& message, int module, int level);
    void write(int message, int module, int level);

    int minimumLevel = 0;
    /// Sink of the gated channel (one paragraph per call); empty = none attached. The application
    /// connects a QTextEdit here (`log.textView = [edit](const std::string& s) { edit->append(...); }`),
    /// which keeps this library free of widgets.
    std::function<void(const std::string& paragraph)> textView;
    bool moduleEnabled[moduleCount] = {false, false, false, false, false, false};
    /// Raw streams; use line()/shaderLine() so that lines from several threads stay whole.
    std::ofstream out;
    std::ofstream shaderOut;

private:
    static int slot(int module);
    void show(const std::string& paragraph, int module, int level);

    std::mutex mutex_;
};

/// Start-up failure: writes logLine to the log, "tessaroc: <userLine>" to stderr, exits with status 1.
/// Only for failures before any thread runs; the application stops its threads first (app/StartUp), and
/// libraries return their failures instead.
[[noreturn]] void fatalError(const std::string& logLine, const std::string& userLine);

}  // namespace tsr
