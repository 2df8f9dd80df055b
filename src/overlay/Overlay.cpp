/*
 * Draws a flat 2D layer over the rendered view and routes pointer input to its tweak bars and
 * menu. start() has to succeed before drawing, since it brings up the bars and loads the textures;
 * resize() sets the overlay units that pointer mapping, box layout and projection share. The
 * pointer step updates the pointer, the menu hover and the bars, while the draw step advances the
 * message timer and paints inside a guard that saves and restores GL state. GLEW's header comes
 * first because it must precede other OpenGL headers.
 */
#include <GL/glew.h>

#include "overlay/Overlay.h"

#include "loaders/ImageLoader.h"
#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>

namespace tsr {

float Overlay::wobbleAngle = 0.0f;

namespace {

// Not owned: while set, instance() returns it and does not create the real overlay.
Overlay* replacement = nullptr;

// Saves every GL state the layer touches and gives it a clean fixed-function state; restores on exit.
class OverlayStateGuard {
public:
    OverlayStateGuard() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        if (GLEW_ARB_separate_shader_objects) glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActiveTexture_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer_);
        glGetIntegerv(GL_MATRIX_MODE, &matrixMode_);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
        // The query answers for the active unit, so unit 0 is selected first; the destructor
        // selects it again before rebinding this texture.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture2D_);
        glUseProgram(0);
        if (GLEW_ARB_separate_shader_objects) glBindProgramPipeline(0);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);  // the bars' client-side arrays need no buffer bound
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);  // a flat layer on top: nothing of the scene may hide it
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_FOG);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_3D);
        glDisable(GL_TEXTURE_CUBE_MAP);
        glDepthMask(GL_FALSE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // Unit 0 is selected first because the texture matrix pushed by the constructor sits on its
    // stack. The explicit rebinding follows the attribute pops, and the active units and matrix
    // mode come last since the lines above change them.
    ~OverlayStateGuard() {
        glActiveTexture(GL_TEXTURE0);
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture2D_));
        glPopClientAttrib();
        glPopAttrib();
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        if (GLEW_ARB_separate_shader_objects) glBindProgramPipeline(static_cast<GLuint>(pipeline_));
        glUseProgram(static_cast<GLuint>(program_));
        glClientActiveTexture(static_cast<GLenum>(clientActiveTexture_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glMatrixMode(static_cast<GLenum>(matrixMode_));
    }
    OverlayStateGuard(const OverlayStateGuard&) = delete;
    OverlayStateGuard& operator=(const OverlayStateGuard&) = delete;

private:
    GLint program_ = 0, pipeline_ = 0, activeTexture_ = GL_TEXTURE0, clientActiveTexture_ = GL_TEXTURE0;
    GLint arrayBuffer_ = 0, vertexArray_ = 0, unpackBuffer_ = 0, matrixMode_ = GL_MODELVIEW, texture2D_ = 0;
};

void texturedQuad(float left, float bottom, float right, float top) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(left, bottom);
    glTexCoord2f(1, 0);
    glVertex2f(right, bottom);
    glTexCoord2f(1, 1);
    glVertex2f(right, top);
    glTexCoord2f(0, 1);
    glVertex2f(left, top);
    glEnd();
}

}  // namespace

Overlay::Overlay() = default;

Overlay::~Overlay() {
    if (!started_) return;
    for (GlTexture& t : hintTextures) t.reset();
    messageTexture.reset();
    menu.deleteTextures();
    bars.shutdown();
}

// The static's initialiser runs once, so a failed start is not retried by later calls; the reason
// stays in startError(). The replacement is tested first, which keeps a test from starting the
// real overlay.
Overlay& Overlay::instance() {
    if (replacement) return *replacement;
    static Overlay* overlay = [] {
        auto* o = new Overlay();  // lives for the whole run, like the GL context it draws into
        o->start(nullptr);
        return o;
    }();
    return *overlay;
}

void Overlay::setInstanceForTesting(Overlay* r) {
    replacement = r;
}

// Repeated calls after a success do nothing. started_ is set at the very end, so a failure leaves
// it false, and another call tries again from the bars.
bool Overlay::start(std::string* error) {
    if (started_) return true;
    static constexpr std::array<const char*, 3> kHints = {"../Data/Textures/Press_space.png",
                                                          "../Data/Textures/Press_crtl.png",
                                                          "../Data/Textures/Press_up.png"};
    // the bars check for a GL context, so they start before any texture is made
    std::string why;
    if (!bars.initialize(&why)) {
        startError_ = why;
        if (error) *error = why;
        return false;
    }
    auto load = [](const char* path, GlTexture& texture) {
        unsigned int name = 0;
        loadTextureRGBA(path, name);
        texture.reset(name);
    };
    for (int i = 0; i < 3; ++i) load(kHints[i], hintTextures[i]);
    load("../Data/Textures/warningback.png", messageTexture);
    bars.windowSize(pixelWidth, pixelHeight);
    defineBars();
    menu.loadTextures();
    started_ = true;
    return true;
}

// Each table row becomes one addFloat call that receives the address of a field in the settings
// singleton, not a copy of its value. The bar names are also keys: applyExpertPanel() and the
// iconify commands use the same strings, so a rename has to reach them all.
void Overlay::defineBars() {
    bars.define(" GLOBAL fontSize=3 ");
    bars.define(" GLOBAL iconPos=tr ");
    bars.define(" GLOBAL iconAlign=vertical ");
    ParameterSettings& s = ParameterSettings::instance();
    struct FloatVar {
        const char* label;
        float* value;
        const char* definition;
    };
    const FloatVar haptics[] = {
        {"Handle rotation", &s.handle_pre_rotation,
         " min=0.00 max=1.0 step=0.01 help='rotate the drilling handle.' "},
        {"Damping factor", &s.damping_factor, " min=0.5 max=1.0 step=0.001 help='Damping of the force.' "},
        {"Force limit", &s.force_limit,
         " min=0.0 max=5.0 step=0.001 help='Sets the max length of the force.' "},
        {"Proxy percentage", &s.proxy_percentage,
         " min=0.0 max=100.0 step=1.0 help='How much of the proxy can be inside.' "},
        {"Spring force factor", &s.spring_force_factor,
         " min=0.0 max=50.0 step=0.5 help='The magnitude of the spring force.' "},
        {"Result force factor", &s.result_force_factor,
         " min=0.0 max=50.0 step=0.5 help='The magnitude of the result force.' "},
        {"Friction stick threshold", &s.friction_stick_threshold,
         " min=0.0 max=0.1 step=0.001 help='Control friction stick threshold.' "},
        {"Static friction", &s.static_friction_factor,
         " min=0.0 max=5.0 step=0.05 help='The magnitude of the static friction force.' "},
        {"Dynamic friction", &s.dynamic_friction_factor,
         " min=0.0 max=5.0 step=0.05 help='The magnitude of the dynamic friction force.' "},
        {"Drill contact factor", &s.drill_contact_factor,
         " min=1.0 max=5.0 step=0.05 help='Controls the magnitude of the contact torque.' "},
        {"Speed reduction factor", &s.speed_reduction_factor,
         " min= 0.9 max= 1.0 step=0.0001 help='speed reduction.' "},
        {"Tablet push force", &s.drill_wacom_pressure_weight, " min= 1.0 max= 50.0 step=0.1  "},
    };
    bars.addBar("Haptics");
    for (const FloatVar& v : haptics) bars.addFloat("Haptics", v.label, v.value, false, v.definition);
    bars.define(" Haptics='20 0 0 255' ");
    bars.define(" Haptics iconify ");

    bars.addBar("Stereo");
    bars.addFloat("Stereo", "Eye separation", &s.eye_separation, true,
                  " help='Control distance between the eyes.' ");
    bars.addFloat("Stereo", "Focal length", &s.focal_length, false,
                  " min=0.01 max=5.0 step=0.01 help='Adjust focal length.' ");
    bars.addBool("Stereo", "Use stereo", &s.use_stereo, false, " help='Toggle stereo.' ");
    bars.define(" Stereo='20 0 255 0' ");
    bars.define(" Stereo iconify ");
}

// The height is fixed at 100 units and the width follows the aspect ratio: 1280 by 720 pixels give
// W = 177.78, and the menu bound is cut to 177.
void Overlay::resize(int w, int h) {
    if (w <= 0 || h <= 0) return;  // a collapsed widget keeps the last usable size
    pixelWidth = w;
    pixelHeight = h;
    W = 100.0f * static_cast<float>(w) / static_cast<float>(h);
    H = 100.0f;
    menu.boundsWidth = static_cast<int>(W);
    menu.boundsHeight = 100;
    bars.windowSize(w, h);
    applyExpertPanel();
}

// Compares before defining, so a command is sent just when the state differs. A null result from
// findBar is skipped.
void Overlay::applyExpertPanel() {
    const tweakbar::Bar* haptics = bars.findBar("Haptics");
    if (haptics && haptics->visible != expertPanelShown_)
        bars.define(expertPanelShown_ ? " Haptics visible=true " : " Haptics visible=false ");
}

bool Overlay::forwardPointer(int x, int y, bool leftDown) {
    applyExpertPanel();
    bars.mouseMotion(x, y);
    return bars.mouseButton(leftDown, x, y);
}

void Overlay::trackCapturedPointer(float widgetWidth, float widgetHeight, int screenX, int screenY,
                                   int widgetGlobalX, int widgetGlobalY, bool leftDown) {
    trackCapturedPointerStep(static_cast<float>(FrameTimer::instance().dtc()), widgetWidth, widgetHeight,
                             screenX, screenY, widgetGlobalX, widgetGlobalY, leftDown);
}

// Maps screen pixels to overlay units, flipping y: in an 800 by 400 widget with W = 200, local
// (400, 100) becomes (100, 75). The pointer, the hover and the iconifying are updated even when
// the pointer is outside; the bars get mouse input only from inside.
void Overlay::trackCapturedPointerStep(float dtc, float widgetWidth, float widgetHeight, int screenX,
                                       int screenY, int widgetGlobalX, int widgetGlobalY, bool leftDown) {
    applyExpertPanel();
    const float lx = static_cast<float>(screenX - widgetGlobalX),
                ly = static_cast<float>(screenY - widgetGlobalY);
    pointerInside = lx > 0.0f && ly > 0.0f && lx < widgetWidth && ly < widgetHeight;
    barTookPointer = false;
    if (widgetWidth <= 0.0f || widgetHeight <= 0.0f) return;
    const float nx = lx / widgetWidth, ny = ly / widgetHeight;
    pointer = {nx * W, H - ny * H};
    menu.hover(dtc, Vector3(pointer[0], pointer[1], 0.0f));
    if (menu.open) {
        bars.define(" Haptics iconify ");
        bars.define(" Stereo iconify ");
        bars.define(" Mesh iconify ");
        bars.define(" Sound iconify ");
    }
    if (!pointerInside) return;
    // The bars take pixels with y down, shifted by 10 and 15: the middle of a 512 by 512 view
    // becomes (266, 271).
    const int px = static_cast<int>(pixelWidth * nx + 10.0f), py = static_cast<int>(pixelHeight * ny + 15.0f);
    bars.mouseButton(leftDown, px, py);
    if (bars.mouseMotion(px, py)) barTookPointer = true;
}

bool Overlay::showMessage(const std::string& text) {
    if (!gate_.tryAccept()) return false;
    message = text;
    return true;
}

// The timer is advanced even after the box is gone; the wobble moves only while it shows, one full
// turn taking about 1.8 s.
bool Overlay::advanceMessage(float dtc) {
    gate_.advance(dtc);
    if (gate_.timer() > kMessageSeconds) return false;
    wobbleAngle += 3.5f * dtc;
    return true;
}

// Stays at 0.5 for the first second, then fades linearly: timer 1.25 gives 0.25, and 1.5 gives 0.
float Overlay::messageAlpha() const {
    return std::clamp(kMessageSeconds - gate_.timer(), 0.0f, 0.5f);
}

// The wobble moves the wanted box along a flat ellipse. At angle 0 the span is 26.5 to 86.5 before
// fitting, with the height range at 65 to 82. Text width and padding come from the last
// drawMessageBox(), which has to set them first.
Overlay::BoxRect Overlay::messageBox() const {
    const float c = 2.5f * std::cos(wobbleAngle), s = 0.35f * std::sin(wobbleAngle);
    // the projection spans trunc(W) units across the view
    const BoxSpan span =
        fitSpan({24.0f + c, 84.0f + c}, messageTextWidth, messagePadding, std::trunc(W), 1.0f);
    return {span.left, span.right, 65.0f + s, 82.0f + s};
}

// x and y stay at the start of the text, so a line feed goes back to x at y - 3.5. The cast keeps
// character codes above 127 from turning negative.
void Overlay::drawText(float x, float y, float z, void* font, const std::string& text) {
    glRasterPos3f(x, y, z);
    for (const char ch : text) {
        if (ch == '\n') glRasterPos3f(x, y - 3.5f, z);
        glutBitmapCharacter(font, static_cast<unsigned char>(ch));
    }
}

// The timer is advanced first, so an expired message costs no layout. The measured width is stored
// before messageBox() reads it.
void Overlay::drawMessageBox(float dtc) {
    if (!advanceMessage(dtc)) return;
    // a long text in a narrow view: a smaller font, then two lines, before the box reaches the view's edges
    const float unitsPerPixel = std::trunc(W) / static_cast<float>(std::max(pixelWidth, 1));
    const MessageLayout layout = layoutMessage(message, std::trunc(W), [&](bool small, const std::string& t) {
        return bitmapTextWidth(small, t, unitsPerPixel);
    });
    messageTextWidth = layout.textWidth;
    messagePadding = layout.padding;
    const BoxRect box = messageBox();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, messageTexture.get());
    glColor4f(1.0f, 1.0f, 1.0f, messageAlpha());
    texturedQuad(box.left, box.bottom, box.right, box.top);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // glRasterPos captures the current colour, so it is set before drawText(); texturing is off by
    // then because it would also apply to bitmap characters.
    glColor3f(0.9f, 0.9f, 0.9f);
    drawText(box.left + layout.padding, box.bottom + 10.0f, 0.0f, messageFont(layout.smallFont), layout.text);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Hints 1 to 3 pick textures 0 to 2; other values draw nothing.
void Overlay::drawHint() const {
    if (hint < 1 || hint > 3) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, hintTextures[hint - 1].get());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // A quarter of the view wide and centred: W = 200 gives 75 to 125, from -1 to 5 in height,
    // with the lowest unit cut off by the projection.
    texturedQuad(W / 2.0f - W / 8.0f, -1.0f, W / 2.0f + W / 8.0f, 0.06f * H - 1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Overlay::drawOverlay(int hintToDraw) {
    drawOverlayStep(hintToDraw, static_cast<float>(FrameTimer::instance().dtc()));
}

// The guard is built before the matrix pushes and destroyed after the pops, so both stacks are
// balanced when it restores the caller's matrix mode. With the depth test off, drawing order
// decides what covers what: the menu goes last and lies on top.
void Overlay::drawOverlayStep(int hintToDraw, float dtc) {
    hint = hintToDraw;
    applyExpertPanel();
    OverlayStateGuard guard;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, std::trunc(W), 0.0, std::trunc(H));
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    drawMessageBox(dtc);
    drawProximityReadout(proximity, std::trunc(W), H, pixelWidth, pixelHeight);
    drawHint();
    bars.draw();
    menu.draw();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace tsr
