// The overlay with the data set's real textures over a stand-in frame at a desktop size:
// every texture loads, and the message box, key hint, open menu with its strip and both bars show;
// the strip's labels read (contrast, size) and the slot without a tool looks empty.
#include <GL/glew.h>

#include "support/GLTestContext.h"

#include "overlay/Overlay.h"
#include "settings/ParameterSettings.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tsr::test {
namespace {

class OverlayLook : public GLTest {};

// WCAG relative luminance of an sRGB pixel.
double luminance(const unsigned char* p) {
    auto linear = [](unsigned char c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
}

// A started overlay with the real textures over a 1280 x 800 frame, the height of a maximised view on a
// small desktop, with the menu open on the sharp bur (size 3 chosen).
class MenuLook : public GLTest {
protected:
    static constexpr int w = 1280, h = 800;
    static constexpr float kPixels = h / 100.0f;  // pixels per overlay unit

    void SetUp() override {
        GLTest::SetUp();
        ParameterSettings::setInstanceForTesting(&settings);
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, w, h);
        std::string error;
        ASSERT_TRUE(overlay.start(&error)) << error;
        overlay.resize(w, h);
        overlay.menu.openAt(Vector3(60.0f, 45.0f, 0));
        overlay.menu.hover(0.6f, Vector3(60.0f - 1.0f, 45.0f + 8.0f, 0));
        ASSERT_EQ(overlay.menu.selected, ToolMenu::kSharpBur);
        ASSERT_EQ(overlay.menu.burChoice, 3);
        // bright bone behind the menu: the hardest ground for light labels
        glClearColor(0.85f, 0.8f, 0.7f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        overlay.drawOverlayStep(0, 0.01f);
        const auto pixels = readPixelsRGBA(0, 0, w, h);
        QImage(pixels.data(), w, h, QImage::Format_RGBA8888).mirrored().save("/tmp/overlay_menu_look.png");
    }
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour);
        glDeleteFramebuffers(1, &fbo);
        ParameterSettings::setInstanceForTesting(nullptr);
    }

    /// Pixels of the square of `side` units at menu-relative `origin` (rows bottom up).
    std::vector<unsigned char> square(const Vector3& origin, float side, int* size) const {
        const Vector3& c = overlay.menu.centre;
        *size = static_cast<int>(side * kPixels);
        return readPixelsRGBA(static_cast<int>(std::ceil((c.x() + origin.x()) * kPixels)),
                              static_cast<int>(std::ceil((c.y() + origin.y()) * kPixels)), *size, *size);
    }

    ParameterSettings settings;
    Overlay overlay;
    GLuint fbo = 0, colour = 0;
};

// Each strip button, chosen or not: the fill tells the choice, the label stands out from it by the 4.5:1
// of legible text, and its digits are as tall as the docks' text.
TEST_F(MenuLook, StripLabelsHaveContrastAndSize) {
    const float b = 0.25f * overlay.menu.stripScale;
    for (const int i : {0, 3, 7}) {
        SCOPED_TRACE(i);
        int n = 0;
        const auto p = square(overlay.menu.stripButtonOrigin(ToolMenu::kSharpBur, i), b, &n);
        // the fill, below the label: green for the chosen size, a neutral dark grey for the others
        const unsigned char* fill = &p[(2 * n + n / 2) * 4];
        if (i == overlay.menu.burChoice) {
            EXPECT_GT(fill[1], fill[0] + 80);
        } else {
            EXPECT_LT(std::abs(fill[0] - fill[1]), 20);
            EXPECT_LT(fill[1], 90);
        }
        const double ground = luminance(fill);
        double label = ground;
        for (int k = 0; k < n * n; ++k)
            if (std::abs(luminance(&p[4 * k]) - ground) > std::abs(label - ground))
                label = luminance(&p[4 * k]);
        const double contrast = (std::max(label, ground) + 0.05) / (std::min(label, ground) + 0.05);
        EXPECT_GE(contrast, 4.5);
        int top = -1, bottom = n;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (std::abs(luminance(&p[4 * (y * n + x)]) - ground) > 0.5 * std::abs(label - ground)) {
                    top = std::max(top, y);
                    bottom = std::min(bottom, y);
                }
        EXPECT_GE(top - bottom + 1, 9) << "digit height in pixels";
    }
}

// The left slot (suction) and the right one (no tool) do not look alike: the empty slot is flat and dim,
// with nothing in it as bright as the suction tube's icon; hovered, it is not tinted like a tool.
TEST_F(MenuLook, EmptySlotDiffersFromTheSuctionTool) {
    auto slot = [&](int item) {
        const auto& corners = overlay.menu.items[item].corners;
        const Vector3 middle = (corners[0] + corners[2]) * 0.5f;
        int n = 0;
        return square(middle - Vector3(2.5f, 2.5f, 0), 5.0f, &n);  // inside the icon's rim
    };
    const auto suction = slot(ToolMenu::kSuction), empty = slot(ToolMenu::kNothing);
    ASSERT_EQ(suction.size(), empty.size());
    auto range = [](const std::vector<unsigned char>& p) {
        double lo = 1, hi = 0;
        for (std::size_t k = 0; k < p.size(); k += 4) {
            lo = std::min(lo, luminance(&p[k]));
            hi = std::max(hi, luminance(&p[k]));
        }
        return std::pair{lo, hi};
    };
    const auto [suctionLow, suctionHigh] = range(suction);
    const auto [emptyLow, emptyHigh] = range(empty);
    EXPECT_GT(suctionHigh - suctionLow, 0.3);  // the tube's bright stroke on its dark button
    EXPECT_LT(emptyHigh - emptyLow, 0.1);
    EXPECT_LT(emptyHigh, 0.5 * suctionHigh);

    overlay.menu.selected = ToolMenu::kNothing;
    glClear(GL_COLOR_BUFFER_BIT);
    overlay.drawOverlayStep(0, 0.01f);
    const Vector3 inSector = overlay.menu.centre + Vector3(9.0f, -6.3f, 0);  // beside the slot's icon
    const auto p = readPixelsRGBA(static_cast<int>(inSector.x() * kPixels),
                                  static_cast<int>(inSector.y() * kPixels), 1, 1);
    EXPECT_LT(std::abs(p[1] - p[0]), 15) << "green tint";
}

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
