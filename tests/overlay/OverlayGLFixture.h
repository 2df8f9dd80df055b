#pragma once
// A started overlay over a 512 x 512 offscreen framebuffer, with settings of the test's own.
#include <GL/glew.h>

#include "support/GLTestContext.h"

#include "overlay/Overlay.h"
#include "settings/ParameterSettings.h"

#include <QImage>

#include <memory>
#include <string>

namespace tsr::test {

class OverlayGL : public GLTest {
protected:
    static constexpr int kSize = 512;

    void SetUp() override {
        GLTest::SetUp();
        settings.damping_factor = 0.75f;
        settings.speed_reduction_factor = 0.95f;
        settings.eye_separation = 0.3f;
        settings.focal_length = 2.0f;
        ParameterSettings::setInstanceForTesting(&settings);
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(2, rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kSize, kSize);
        clear();
        overlay = std::make_unique<Overlay>();
        std::string error;
        ASSERT_TRUE(overlay->start(&error)) << error;
        overlay->resize(kSize, kSize);
    }
    void TearDown() override {
        overlay.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, rb);
        glDeleteFramebuffers(1, &fbo);
        ParameterSettings::setInstanceForTesting(nullptr);
    }

    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    /// RGBA at overlay units (x, y) on a 512-pixel square view (5.12 pixels a unit, y up).
    static std::array<int, 4> at(float x, float y) {
        const auto p =
            readPixelsRGBA(static_cast<int>(x * kSize / 100.0f), static_cast<int>(y * kSize / 100.0f), 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    /// The framebuffer as a picture, top row first (for looking at it).
    static void savePng(const std::string& path) {
        const auto pixels = readPixelsRGBA(0, 0, kSize, kSize);
        QImage image(pixels.data(), kSize, kSize, QImage::Format_RGBA8888);
        image.mirrored().save(QString::fromStdString(path));
    }

    /// Window-pixel centre of a tweak bar rectangle.
    static std::pair<int, int> middle(const tweakbar::Rect& r) {
        return {static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2)};
    }

    /// A pointer event at window pixels (y down), then one frame drawn.
    bool pointerAndDraw(int x, int y, bool down) {
        const bool taken = overlay->forwardPointer(x, y, down);
        overlay->drawOverlayStep(0, 0.01f);
        return taken;
    }

    ParameterSettings settings;
    std::unique_ptr<Overlay> overlay;
    GLuint fbo = 0, rb[2] = {0, 0};
};

}  // namespace tsr::test
