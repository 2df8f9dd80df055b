/*
 * Buffers each file line in a temporary object that appends it under the mutex when destroyed, and
 * passes gated messages straight to an optional text view. The mutex covers only those file lines;
 * the module switches and the view callback are used without a lock.
 */
#include "settings/Log.h"

#include <cstdlib>
#include <iostream>

namespace tsr {

namespace {
Log* replacementLog = nullptr;
}

Log::LineWriter::~LineWriter() {
    // A moved-from writer has a null stream, so moving a writer does not write its line twice.
    if (!stream_) return;
    const std::string text = text_.str();
    std::lock_guard<std::mutex> lock(*mutex_);
    stream_->flush();
    *stream_ << text << std::endl;
}

Log& Log::instance() {
    if (replacementLog) return *replacementLog;
    // never destroyed: threads may still log while the program ends
    static Log* log = new Log();
    return *log;
}

void Log::setInstanceForTesting(Log* replacement) {
    replacementLog = replacement;
}

Log::Log() : Log("logfile.txt", "shader_log.txt") {}

Log::Log(const std::string& logPath, const std::string& shaderLogPath)
    : out(logPath, std::ios::out | std::ios::trunc),
      shaderOut(shaderLogPath, std::ios::out | std::ios::trunc) {}

const char* Log::moduleName(int module) {
    switch (module) {
        case ModuleShader:
            return "Shader:";
        case ModuleFbo:
            return "Fbo:";
        case ModuleGui:
            return "Gui:";
        case ModuleInteraction:
            return "Interaction:";
        case ModuleVolumeData:
            return "VolumeData:";
        default:
            return "Unknown module:";
    }
}

int Log::slot(int module) {
    // Index 5 is shared by unknown modules: -1 and 9 both map to it, keeping array accesses in
    // range.
    return module >= 0 && module < moduleCount ? module : moduleCount - 1;
}

void Log::setModuleEnabled(bool on, int module) {
    moduleEnabled[slot(module)] = on;
    // The notice skips the module and level checks, so switching a module off is announced too.
    if (!textView) return;
    textView(std::string(moduleName(module)) + (on ? " log enabled" : " log disabled"));
}

bool Log::isModuleEnabled(int module) const {
    return moduleEnabled[slot(module)];
}

void Log::show(const std::string& paragraph, int module, int level) {
    if (!moduleEnabled[slot(module)] || level < minimumLevel || !textView) return;
    textView(paragraph);
}

void Log::write(const char* message, int module, int level) {
    show(message ? message : "", module, level);
}

void Log::write(const std::string& message, int module, int level) {
    show(message, module, level);
}

void Log::write(int message, int module, int level) {
    std::ostringstream text;
    text << message;
    show(text.str(), module, level);
}

void fatalError(const std::string& logLine, const std::string& userLine) {
    // The temporary writer is destroyed at the end of this statement, so the line is written
    // before the exit.
    Log::instance().line() << logLine;
    std::cerr << "tessaroc: " << userLine << std::endl;
    std::exit(1);
}

}  // namespace tsr
