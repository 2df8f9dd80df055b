// The overlay with the data set's real textures over a stand-in frame at a desktop size:
// every texture loads, and the message box, key hint, open menu with its strip and both bars show.
#include <GL/glew.h>

#include "support/GLTestContext.h"

#include "overlay/Overlay.h"
#include "settings/ParameterSettings.h"

#include <QImage>

#include <fstream>
#include <sstream>

namespace tsr::test {
namespace {

class OverlayLook : public GLTest {};

TEST_F(OverlayLook, RealTexturesOverAFrame) {
    constexpr int w = 1280, h = 800;
    ParameterSettings settings;
    settings.focal_length = 2.0f;
    settings.damping_factor = 0.8f;
    ParameterSettings::setInstanceForTesting(&settings);
    GLuint fbo = 0, colour = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, w, h);

    const auto logBefore = [] {
        std::ifstream in("logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str().size();
    }();
    {
        Overlay overlay;
        std::string error;
        ASSERT_TRUE(overlay.start(&error)) << error;
        overlay.resize(w, h);
        std::ifstream in("logfile.txt");
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str().substr(logBefore).find("error in loading"), std::string::npos)
            << "a texture is missing";

        // stand-in for the rendered frame: a warm bone-like gradient
        auto frame = [] {
            glClearColor(0.1f, 0.1f, 0.12f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glBegin(GL_QUADS);
            glColor3f(0.55f, 0.45f, 0.35f);
            glVertex2f(-0.6f, -0.7f);
            glVertex2f(0.6f, -0.7f);
            glColor3f(0.85f, 0.8f, 0.7f);
            glVertex2f(0.6f, 0.7f);
            glVertex2f(-0.6f, 0.7f);
            glEnd();
        };
        for (const char* name : {"Haptics", "Stereo"}) {
            frame();
            overlay.drawOverlayStep(3, 0.01f);
            const tweakbar::Rect r = overlay.bars.iconRect(name);
            overlay.forwardPointer(static_cast<int>(r.x0 + 5), static_cast<int>(r.y0 + 5), true);
            overlay.forwardPointer(static_cast<int>(r.x0 + 5), static_cast<int>(r.y0 + 5), false);
        }
        ASSERT_TRUE(overlay.showMessage("Warning: Facial nerve touched!"));
        overlay.menu.openAt(Vector3(60.0f, 45.0f, 0));
        overlay.menu.hover(0.6f, Vector3(60.0f - 1.0f, 45.0f + 8.0f, 0));
        ASSERT_EQ(overlay.menu.selected, ToolMenu::kSharpBur);
        frame();
        overlay.drawOverlayStep(3, 0.01f);
        EXPECT_FALSE(overlay.bars.barRect("Haptics").x1 <= 0.0f);
        EXPECT_FALSE(overlay.bars.barRect("Stereo").x1 <= 0.0f);

        // each bar shows at once in its own title colour (blue, green)
        for (const char* name : {"Haptics", "Stereo"}) {
            const tweakbar::Rect r = overlay.bars.barRect(name);
            const auto title =
                readPixelsRGBA(static_cast<int>(r.x0 + 60), h - static_cast<int>(r.y0 + 6), 1, 1);
            const int tint = std::string(name) == "Haptics" ? title[2] : title[1];
            EXPECT_GT(tint, title[0] + 60) << name;
        }
        const auto pixels = readPixelsRGBA(0, 0, w, h);
        QImage image(pixels.data(), w, h, QImage::Format_RGBA8888);
        image.mirrored().save("/tmp/overlay_look.png");
        // the key hint differs from the frame behind it
        const auto hint = readPixelsRGBA(w / 2, 10, 1, 1), beside = readPixelsRGBA(w / 5, 10, 1, 1);
        EXPECT_NE(hint[0] + hint[1] + hint[2], beside[0] + beside[1] + beside[2]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &colour);
    glDeleteFramebuffers(1, &fbo);
    ParameterSettings::setInstanceForTesting(nullptr);
}

}  // namespace
}  // namespace tsr::test
