#pragma once
// Helpers of the render-base GL tests: a private log, shader files in ../Shaders, float read-back, PNGs.
#include <GL/glew.h>

#include "render/ShaderContext.h"
#include "settings/Log.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tsr::test {

/// Installs a Log on its own files and collects the gated channel of every module.
class ScopedLog {
public:
    explicit ScopedLog(const std::string& stem)
        : logPath_(stem + "_log.txt"), shaderPath_(stem + "_shader_log.txt") {
        log_ = std::make_unique<Log>(logPath_, shaderPath_);
        for (int m = 0; m < Log::moduleCount; ++m) log_->setModuleEnabled(true, m);
        log_->textView = [this](const std::string& paragraph) { gated.push_back(paragraph); };
        gated.clear();
        Log::setInstanceForTesting(log_.get());
    }
    ~ScopedLog() { Log::setInstanceForTesting(nullptr); }
    ScopedLog(const ScopedLog&) = delete;
    ScopedLog& operator=(const ScopedLog&) = delete;

    std::vector<std::string> lines() const { return readLines(logPath_); }
    std::vector<std::string> shaderLines() const { return readLines(shaderPath_); }
    std::string shaderText() const {
        std::string all;
        for (const std::string& l : shaderLines()) all += l + "\n";
        return all;
    }
    long gatedCount(const std::string& text) const { return std::count(gated.begin(), gated.end(), text); }

    std::vector<std::string> gated;

private:
    static std::vector<std::string> readLines(const std::string& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }
    std::string logPath_;
    std::string shaderPath_;
    std::unique_ptr<Log> log_;
};

/// A shader context whose capability report goes to a log of its own; make it before the test's ScopedLog
/// (which it would otherwise uninstall).
inline std::unique_ptr<ShaderContext> makeShaderContext() {
    ScopedLog capabilities("capabilities");
    return std::make_unique<ShaderContext>();
}

/// Writes `text` to `path` and gives the file a write time `tick` seconds after a fixed epoch, so that
/// every save is seen as a change whatever the clock's resolution.
inline void writeShaderFile(const std::string& path, const std::string& text, int tick) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    }
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::filesystem::last_write_time(path, base + std::chrono::seconds(tick));
}

/// RGBA floats of the bound read framebuffer.
inline std::vector<float> readFloats(int x, int y, int width, int height) {
    std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

struct Rgba {
    float r, g, b, a;
};

inline Rgba pixelAt(int x, int y) {
    const std::vector<float> p = readFloats(x, y, 1, 1);
    return {p[0], p[1], p[2], p[3]};
}

/// Saves the bound read framebuffer as a PNG (bottom row last) for a look with an image viewer.
inline void savePng(const std::string& path, int width, int height) {
    const std::vector<float> p = readFloats(0, 0, width, height);
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float* v = &p[(static_cast<size_t>(y) * width + x) * 4];
            const auto c = [](float f) {
                return static_cast<int>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            image.setPixel(x, height - 1 - y, qRgba(c(v[0]), c(v[1]), c(v[2]), 255));
        }
    image.save(QString::fromStdString(path));
}

/// Identity projection and modelview, viewport of `size`.
inline void resetMatrices(int size) {
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

/// A quad over the whole viewport in clip space at depth z.
inline void drawClipQuad(float z = 0.0f) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, z);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, z);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, z);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, z);
    glEnd();
}

}  // namespace tsr::test
