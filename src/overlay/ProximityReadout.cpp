#include <GL/glew.h>

#include "overlay/ProximityReadout.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace tsr {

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
    float left = box.left;
    if (left + width > viewWidth - margin) left = viewWidth - margin - width;
    left = std::max(left, margin);
    return {left, left + width};
}

void drawProximityReadout(const ProximityDisplay& d, float W, float H, int pixelHeight) {
    if (!d.shown || pixelHeight <= 0) return;
    const std::string text = proximityText(d);
    void* font = GLUT_BITMAP_HELVETICA_18;
    const float unitsPerPixel = H / static_cast<float>(pixelHeight);
    const float textWidth =
        static_cast<float>(glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text.c_str()))) *
        unitsPerPixel;
    const float pad = 8.0f * unitsPerPixel;
    const float half = 0.5f * textWidth + pad;
    const BoxSpan span = fitSpan({0.5f * W - half, 0.5f * W + half}, textWidth, pad, W, 1.0f);
    const float top = H - 1.0f, bottom = top - 30.0f * unitsPerPixel;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.05f, 0.05f, 0.05f, 0.6f);
    glRectf(span.left, bottom, span.right, top);
    // a strip in the band's colour along the bottom edge reads at a glance
    const std::array<float, 3> c = proximityColour(d.band);
    glColor4f(c[0], c[1], c[2], 0.9f);
    glRectf(span.left, bottom, span.right, bottom + 3.0f * unitsPerPixel);
    glDisable(GL_BLEND);
    glColor3f(c[0], c[1], c[2]);
    glRasterPos2f(span.left + pad, bottom + 10.0f * unitsPerPixel);
    for (const char ch : text) glutBitmapCharacter(font, static_cast<unsigned char>(ch));
}

}  // namespace tsr
