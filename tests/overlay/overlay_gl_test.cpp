// The overlay in a real framebuffer: both bars with every variable, icon clicks, taken events,
// drags clamped to bounds, the pixels of the message box, key hint and menu, and GL state kept.
#include "OverlayGLFixture.h"

#include <GL/glu.h>

#include <cmath>

namespace tsr::test {
namespace {

TEST_F(OverlayGL, BothBarsHoldEveryVariableWithBoundsStepAndAccess) {
    using tweakbar::VarType;
    struct Expect {
        const char* bar;
        const char* label;
        const void* target;
        VarType type;
        bool readOnly, bounded;
        float min, max, step;
        const char* help;
    };
    ParameterSettings& s = settings;
    const Expect table[] = {
        {"Haptics", "Handle rotation", &s.handle_pre_rotation, VarType::Float, false, true, 0, 1, 0.01f,
         "rotate the drilling handle."},
        {"Haptics", "Damping factor", &s.damping_factor, VarType::Float, false, true, 0.5f, 1, 0.001f,
         "Damping of the force."},
        {"Haptics", "Force limit", &s.force_limit, VarType::Float, false, true, 0, 5, 0.001f,
         "Sets the max length of the force."},
        {"Haptics", "Proxy percentage", &s.proxy_percentage, VarType::Float, false, true, 0, 100, 1,
         "How much of the proxy can be inside."},
        {"Haptics", "Spring force factor", &s.spring_force_factor, VarType::Float, false, true, 0, 50, 0.5f,
         "The magnitude of the spring force."},
        {"Haptics", "Result force factor", &s.result_force_factor, VarType::Float, false, true, 0, 50, 0.5f,
         "The magnitude of the result force."},
        {"Haptics", "Friction stick threshold", &s.friction_stick_threshold, VarType::Float, false, true, 0,
         0.1f, 0.001f, "Control friction stick threshold."},
        {"Haptics", "Static friction", &s.static_friction_factor, VarType::Float, false, true, 0, 5, 0.05f,
         "The magnitude of the static friction force."},
        {"Haptics", "Dynamic friction", &s.dynamic_friction_factor, VarType::Float, false, true, 0, 5, 0.05f,
         "The magnitude of the dynamic friction force."},
        {"Haptics", "Drill contact factor", &s.drill_contact_factor, VarType::Float, false, true, 1, 5, 0.05f,
         "Controls the magnitude of the contact torque."},
        {"Haptics", "Speed reduction factor", &s.speed_reduction_factor, VarType::Float, false, true, 0.9f, 1,
         0.0001f, "speed reduction."},
        {"Haptics", "Tablet push force", &s.drill_wacom_pressure_weight, VarType::Float, false, true, 1, 50,
         0.1f, ""},
        {"Stereo", "Eye separation", &s.eye_separation, VarType::Float, true, false, 0, 0, 0,
         "Control distance between the eyes."},
        {"Stereo", "Focal length", &s.focal_length, VarType::Float, false, true, 0.01f, 5, 0.01f,
         "Adjust focal length."},
        {"Stereo", "Use stereo", &s.use_stereo, VarType::Bool, false, false, 0, 0, 0, "Toggle stereo."},
    };
    const auto& bars = overlay->bars.bars();
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].name, "Haptics");
    EXPECT_EQ(bars[1].name, "Stereo");
    EXPECT_EQ(bars[0].variables.size(), 12u);
    EXPECT_EQ(bars[1].variables.size(), 3u);
    std::size_t index[2] = {0, 0};
    for (const Expect& e : table) {
        SCOPED_TRACE(e.label);
        const int b = std::string(e.bar) == "Haptics" ? 0 : 1;
        const tweakbar::Variable& v = bars[b].variables[index[b]++];
        EXPECT_EQ(v.label, e.label);
        EXPECT_EQ(v.target, e.target);
        EXPECT_EQ(v.type, e.type);
        EXPECT_EQ(v.readOnly, e.readOnly);
        EXPECT_EQ(v.options.hasMin, e.bounded);
        EXPECT_EQ(v.options.hasMax, e.bounded);
        EXPECT_EQ(v.options.hasStep, e.bounded);
        if (e.bounded) {
            EXPECT_FLOAT_EQ(v.options.min, e.min);
            EXPECT_FLOAT_EQ(v.options.max, e.max);
            EXPECT_FLOAT_EQ(v.options.step, e.step);
        }
        EXPECT_EQ(v.options.help, e.help);
    }
    for (const auto& bar : bars) EXPECT_TRUE(bar.iconified) << bar.name;
    EXPECT_EQ(bars[0].argb, (std::array<std::uint8_t, 4>{20, 0, 0, 255}));
    EXPECT_EQ(bars[1].argb, (std::array<std::uint8_t, 4>{20, 0, 255, 0}));
    EXPECT_FLOAT_EQ(overlay->bars.fontScale(), 1.25f);
}

TEST_F(OverlayGL, IconClickOpensTheBarAndOnlyEventsOnBarsAreTaken) {
    overlay->drawOverlayStep(0, 0.01f);
    const auto [ix, iy] = middle(overlay->bars.iconRect("Haptics"));
    EXPECT_FALSE(pointerAndDraw(150, 300, false));  // beside every bar
    EXPECT_FALSE(pointerAndDraw(150, 300, true));
    EXPECT_FALSE(pointerAndDraw(150, 300, false));
    EXPECT_TRUE(overlay->bars.bars()[0].iconified);

    EXPECT_TRUE(pointerAndDraw(ix, iy, false));  // hovering the icon
    EXPECT_TRUE(pointerAndDraw(ix, iy, true));   // the click opens the bar
    EXPECT_FALSE(overlay->bars.bars()[0].iconified);
    EXPECT_TRUE(overlay->bars.bars()[1].iconified);
    pointerAndDraw(ix, iy, false);
    const tweakbar::Rect bar = overlay->bars.barRect("Haptics");
    ASSERT_GT(bar.x1 - bar.x0, 50.0f);
    ASSERT_GT(bar.y1 - bar.y0, 100.0f);
    EXPECT_GE(bar.x0, 0.0f);
    EXPECT_LE(bar.x1, kSize);
    const auto [bx, by] = middle(bar);
    EXPECT_TRUE(pointerAndDraw(bx, by, false));
    EXPECT_FALSE(pointerAndDraw(static_cast<int>(bar.x0) - 5, by, false));

    // the menu opening in captured mode iconifies the bars again
    overlay->menu.openAt(Vector3(50, 50, 0));
    overlay->trackCapturedPointerStep(0.01f, kSize, kSize, 256, 256, 0, 0, false);
    EXPECT_TRUE(overlay->bars.bars()[0].iconified);
    // captured: an event over an icon is reported through barTookPointer (with the hot-spot offset)
    overlay->menu.close();
    const auto [sx, sy] = middle(overlay->bars.iconRect("Stereo"));
    overlay->trackCapturedPointerStep(0.01f, kSize, kSize, sx - 10, sy - 15, 0, 0, false);
    EXPECT_TRUE(overlay->barTookPointer);
    overlay->trackCapturedPointerStep(0.01f, kSize, kSize, 200, 300, 0, 0, false);
    EXPECT_FALSE(overlay->barTookPointer);
}

TEST_F(OverlayGL, DragsClampAtTheBoundsAndReadOnlyValuesStay) {
    // one bar at a time: both do not fit side by side in a 512-pixel view
    auto openOnly = [&](const char* name) {
        overlay->bars.define(" Haptics iconify ");
        overlay->bars.define(" Stereo iconify ");
        overlay->drawOverlayStep(0, 0.01f);
        const auto [ix, iy] = middle(overlay->bars.iconRect(name));
        pointerAndDraw(ix, iy, true);
        pointerAndDraw(ix, iy, false);
    };
    openOnly("Haptics");
    // each drag starts a little further right: two quick presses on one spot are a double click
    int start = 0;
    auto drag = [&](const char* bar, const char* label, int dx) {
        const tweakbar::Rect r = overlay->bars.variableRect(bar, label);
        EXPECT_GT(r.x1, r.x0) << label;
        const int x = static_cast<int>(r.x0) + 4 + 10 * start++, y = middle(r).second;
        const bool taken = pointerAndDraw(x, y, true);
        pointerAndDraw(x + dx / 2, y, true);
        EXPECT_TRUE(pointerAndDraw(x + dx, y, true)) << "a drag off the bar still belongs to it";
        EXPECT_TRUE(pointerAndDraw(x + dx, y, false));
        EXPECT_EQ(pointerAndDraw(x + dx, y, false), overlay->bars.barRect(bar).contains(x + dx, y));
        return taken;
    };
    EXPECT_TRUE(drag("Haptics", "Damping factor", 3000));
    EXPECT_FLOAT_EQ(settings.damping_factor, 1.0f);
    drag("Haptics", "Damping factor", -3000);
    EXPECT_FLOAT_EQ(settings.damping_factor, 0.5f);
    drag("Haptics", "Speed reduction factor", -40);  // a short drag lands on a step
    EXPECT_LT(settings.speed_reduction_factor, 0.95f);
    EXPECT_GE(settings.speed_reduction_factor, 0.9f);
    const float steps = (settings.speed_reduction_factor - 0.9f) / 0.0001f;
    EXPECT_NEAR(steps, std::round(steps), 1e-2f);
    savePng("/tmp/overlay_haptics_bar.png");
    openOnly("Stereo");
    drag("Stereo", "Focal length", 5000);
    EXPECT_FLOAT_EQ(settings.focal_length, 5.0f);
    drag("Stereo", "Eye separation", 500);
    EXPECT_FLOAT_EQ(settings.eye_separation, 0.3f);
    // a click toggles the boolean
    const auto [cx, cy] = middle(overlay->bars.variableRect("Stereo", "Use stereo"));
    pointerAndDraw(cx, cy, true);
    pointerAndDraw(cx, cy, false);
    EXPECT_TRUE(settings.use_stereo);
}

TEST_F(OverlayGL, MessageBoxHintAndMenuPixels) {
    // missing textures load as white, so every colour below is the drawing's own
    Overlay::wobbleAngle = -3.5f * 0.01f;  // the draw advances it to 0: the box at 26.5..86.5 x 65..82
    ASSERT_TRUE(overlay->showMessage("Warning: dura\nsecond line"));
    overlay->menu.openAt(Vector3(50, 40, 0));
    overlay->menu.selected = ToolMenu::kSharpBur;
    overlay->menu.burChoice = 3;
    overlay->drawOverlayStep(1, 0.01f);
    savePng("/tmp/overlay_gl_test.png");

    const auto box = at(28.0f, 80.5f);  // inside the box, left of the text
    EXPECT_NEAR(box[0], 128, 3);
    EXPECT_EQ(box[0], box[2]);
    EXPECT_EQ(at(25.0f, 80.5f)[0], 0);  // just left of it
    EXPECT_EQ(at(28.0f, 83.5f)[0], 0);  // just above it
    int textPixels = 0;                 // the text's light grey on the box, on two lines
    for (const float y : {75.5f, 76.0f, 72.0f, 72.5f})
        for (float x = 36.5f; x < 60.0f; x += 0.2f) textPixels += at(x, y)[0] > 200;
    EXPECT_GT(textPixels, 10);

    const auto hint = at(50.0f, 2.0f);  // bottom centre, W/2 ± W/8
    EXPECT_EQ(hint[0], 255);
    EXPECT_EQ(at(20.0f, 2.0f)[0], 0);

    // menu around (50, 40): sector 0 (up-left) tinted green, the right quarter grey
    const auto sector = at(50 - 7, 40 + 9), plain = at(50 + 9, 40 - 7);
    EXPECT_GT(sector[1] - sector[0], 10);
    EXPECT_NEAR(plain[1], plain[0], 2);
    EXPECT_NEAR(plain[0], 86, 4);          // disc over black, then the background square, both at 0.6 alpha
    EXPECT_EQ(at(50, 40 + 7.5f)[0], 255);  // the sharp bur's icon in white
    // strip above the sharp bur; the white stand-in label textures fill each button with the label colour:
    // dark on the chosen size, white on the others (the fills show with the real labels: overlay_look_test)
    const float b = 0.25f * overlay->menu.stripScale;
    const Vector3 chosen = overlay->menu.stripButtonOrigin(ToolMenu::kSharpBur, 3);
    const Vector3 other = overlay->menu.stripButtonOrigin(ToolMenu::kSharpBur, 0);
    const auto dark = at(50 + chosen.x() + b / 2, 40 + chosen.y() + b / 2);
    const auto white = at(50 + other.x() + b / 2, 40 + other.y() + b / 2);
    EXPECT_LT(dark[0] + dark[1] + dark[2], 60);
    EXPECT_EQ(white[0] + white[1] + white[2], 3 * 255);

    // after 1.5 s the box is gone; a closed menu draws nothing
    overlay->menu.close();
    clear();
    overlay->drawOverlayStep(0, 1.0f);
    overlay->drawOverlayStep(0, 0.6f);
    clear();
    overlay->drawOverlayStep(0, 0.01f);
    EXPECT_EQ(at(28.0f, 80.5f)[0], 0);
    EXPECT_EQ(at(50, 40)[0], 0);
    EXPECT_EQ(at(50.0f, 2.0f)[0], 0);
}

TEST_F(OverlayGL, ALongWarningInANarrowViewStaysInsideItAndTheProximityReadoutShows) {
    // a portrait view like the program's between its two docks: 300 x 512 pixels, W = 58.6 units
    glViewport(0, 0, 300, kSize);
    overlay->resize(300, kSize);
    Overlay::wobbleAngle = 0.0f;
    ASSERT_TRUE(overlay->showMessage("Warning: you are drilling close to the sigmoid sinus!"));
    overlay->proximity = {true, "facial nerve", 0.6f, 2};
    overlay->drawOverlayStep(0, 0.01f);
    savePng("/tmp/overlay_gl_narrow.png");
    const float W = overlay->W;
    ASSERT_NEAR(W, 58.59f, 0.01f);
    const Overlay::BoxRect box = overlay->messageBox();
    EXPECT_GE(box.left, 1.0f);
    EXPECT_LE(box.right, W - 1.0f + 1e-4f);
    EXPECT_GT(overlay->messageTextWidth, 0.0f);
    EXPECT_NEAR(at(W - 1.5f, 80.5f)[0], 128, 3);  // the box reaches its right margin
    EXPECT_EQ(at(W - 0.5f, 80.5f)[0], 0);         // and stops there
    EXPECT_NEAR(at(1.5f, 80.5f)[0], 128, 3);      // shifted left as far as the margin
    int textPixels = 0;  // the text is drawn inside the box, not past the view's edge
    for (float x = box.left; x < box.right; x += 0.2f) textPixels += at(x, 75.2f)[0] > 200;
    EXPECT_GT(textPixels, 10);
    // the read-out: red text on a dark plate at the top centre
    int red = 0;
    for (float y = 94.0f; y < 99.0f; y += 0.2f)
        for (float x = 0.5f * W - 15.0f; x < 0.5f * W + 15.0f; x += 0.2f) {
            const auto p = at(x, y);
            red += p[0] > 200 && p[1] < 90 && p[2] < 90;
        }
    EXPECT_GT(red, 20);
    // hidden: no plate
    clear();
    overlay->proximity.shown = false;
    overlay->drawOverlayStep(0, 2.0f);
    EXPECT_EQ(at(0.5f * W, 97.0f)[0], 0);
}

TEST_F(OverlayGL, EveryStateTouchedIsRestored) {
    GLuint texture = 0, program = glCreateProgram();
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    glViewport(3, 4, 500, 400);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0, 1.0, 0.01, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    while (glGetError() != GL_NO_ERROR) {
    }

    ASSERT_TRUE(overlay->showMessage("x"));
    overlay->menu.openAt(Vector3(50, 50, 0));
    overlay->menu.selected = 2;
    overlay->bars.findBar("Stereo")->iconified = false;
    overlay->drawOverlayStep(1, 0.01f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    GLint value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(static_cast<GLuint>(value), texture);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
    EXPECT_EQ(value, GL_DECAL);
    GLfloat colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.3f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], 400);
    glGetIntegerv(GL_MATRIX_MODE, &value);
    EXPECT_EQ(value, GL_MODELVIEW);
    GLfloat after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], projection[i]);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], modelview[i]);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &value);
    EXPECT_EQ(value, GL_TRUE);

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}

}  // namespace
}  // namespace tsr::test
