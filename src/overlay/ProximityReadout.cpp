/*
 * Formats a distance to a named structure, picks a colour from its band and draws both as a boxed
 * line of GLUT bitmap text at the top of the view. Bitmap glyphs have a fixed size in pixels while
 * the boxes are in overlay units, so text widths are scaled by units per pixel before the box is
 * sized. Fitting a span and laying out a message touch no GL state, the text measure being passed
 * in as a function.
 */
#include <GL/glew.h>

#include "overlay/ProximityReadout.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tsr {

// A negative or non-finite distance prints as 0.0 mm; an empty name leaves the text starting with
// a space.
std::string proximityText(const ProximityDisplay& d) {
    std::string name = d.name;
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    char mm[32];
    std::snprintf(mm, sizeof mm, "%.1f mm", std::isfinite(d.mm) ? std::max(0.0f, d.mm) : 0.0f);
    return name + " " + mm;
}

std::array<float, 3> proximityColour(int band) {
    switch (band) {
        case 0:
            return {0.25f, 0.9f, 0.3f};
        case 1:
            return {1.0f, 0.72f, 0.1f};
        default:
            return {1.0f, 0.2f, 0.15f};
    }
}

BoxSpan fitSpan(BoxSpan box, float content, float padding, float viewWidth, float margin) {
    const float room = std::max(0.0f, viewWidth - 2.0f * margin);
    const float width = std::min(std::max(box.right - box.left, content + 2.0f * padding), room);
    // The box grows to the right from its old left edge and is then pulled back: 80 to 95 with
    // content 30, padding 2, view 100 and margin 1 becomes 34 wide and ends up as 65 to 99.
    float left = box.left;
    if (left + width > viewWidth - margin) left = viewWidth - margin - width;
    left = std::max(left, margin);
    return {left, left + width};
}

MessageLayout layoutMessage(const std::string& message, float visibleWidth,
                            const std::function<float(bool smallFont, const std::string&)>& widthOf) {
    constexpr float kMargins = 2.0f;  // one unit on each side of the box
    MessageLayout m;
    m.text = message;
    auto fits = [&] { return m.textWidth + 2.0f * m.padding + kMargins <= visibleWidth; };
    m.textWidth = widthOf(false, m.text);
    if (fits()) return m;
    m.smallFont = true;
    m.textWidth = widthOf(true, m.text);
    // Half of what the text leaves free becomes the padding: a view of 100 and a text of 90 give 4
    // on each side, while a text of 97 is held at 1.5 and no longer fits.
    m.padding = std::clamp(0.5f * (visibleWidth - kMargins - m.textWidth), 1.5f, 10.0f);
    if (fits() || message.find('\n') != std::string::npos) return m;
    // two lines, broken at the space nearest the middle
    std::size_t best = std::string::npos;
    // Doubled indices are compared with the length, so no half is lost: in "ab cd ef" the spaces
    // at 2 and 5 score 4 and 2, and 5 wins. A tie keeps the earlier space.
    for (std::size_t i = message.find(' '); i != std::string::npos; i = message.find(' ', i + 1))
        if (best == std::string::npos ||
            std::abs(static_cast<long>(2 * i) - static_cast<long>(message.size())) <
                std::abs(static_cast<long>(2 * best) - static_cast<long>(message.size())))
            best = i;
    if (best == std::string::npos) return m;
    m.text[best] = '\n';
    m.textWidth = widthOf(true, m.text);
    m.padding = std::clamp(0.5f * (visibleWidth - kMargins - m.textWidth), 1.5f, 10.0f);
    return m;
}

void* messageFont(bool smallFont) {
    return smallFont ? GLUT_BITMAP_HELVETICA_12 : GLUT_BITMAP_HELVETICA_18;
}

float bitmapTextWidth(bool smallFont, const std::string& text, float unitsPerPixel) {
    return static_cast<float>(glutBitmapLength(messageFont(smallFont),
                                               reinterpret_cast<const unsigned char*>(text.c_str()))) *
           unitsPerPixel;
}

void drawProximityReadout(const ProximityDisplay& d, float W, float H, int pixelWidth, int pixelHeight) {
    if (!d.shown || pixelHeight <= 0 || pixelWidth <= 0) return;
    const std::string text = proximityText(d);
    void* font = messageFont(false);
    const float unitsPerPixel = W / static_cast<float>(pixelWidth);
    const float textWidth = bitmapTextWidth(false, text, unitsPerPixel);
    const float pad = 8.0f * unitsPerPixel;
    const float half = 0.5f * textWidth + pad;
    const BoxSpan span = fitSpan({0.5f * W - half, 0.5f * W + half}, textWidth, pad, W, 1.0f);
    const float pixelUnitsY = H / static_cast<float>(pixelHeight);
    const float top = H - 1.0f, bottom = top - 30.0f * pixelUnitsY;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.05f, 0.05f, 0.05f, 0.6f);
    glRectf(span.left, bottom, span.right, top);
    // a strip in the band's colour along the bottom edge reads at a glance
    const std::array<float, 3> c = proximityColour(d.band);
    glColor4f(c[0], c[1], c[2], 0.9f);
    glRectf(span.left, bottom, span.right, bottom + 3.0f * pixelUnitsY);
    glDisable(GL_BLEND);
    // glRasterPos latches the current colour for the bitmaps, so the colour has to be set first.
    glColor3f(c[0], c[1], c[2]);
    glRasterPos2f(span.left + pad, bottom + 10.0f * pixelUnitsY);
    for (const char ch : text) glutBitmapCharacter(font, static_cast<unsigned char>(ch));
}

}  // namespace tsr
