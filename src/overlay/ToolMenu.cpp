/*
 * Runs and paints a pie menu of four quarter sectors around a movable centre, with a strip of
 * eight size buttons for the two burs. Opening fixes the centre and clears the selection, hovering
 * then turns the pointer offset into a sector and a size, and drawing only reads that result.
 * Sector angles and icon corners are computed once in the constructor. Textures have to be loaded
 * before drawing if the icons are to appear, because an item without one is painted as an empty
 * socket.
 */
#include <GL/glew.h>

#include "overlay/ToolMenu.h"

#include "loaders/ImageLoader.h"
#include "overlay/Overlay.h"

#include <algorithm>
#include <cmath>

namespace tsr {

namespace {

ToolMenu* replacement = nullptr;
constexpr float kPi = std::numbers::pi_v<float>;
// the fourth slot selects no tool: it has no icon (the blank button file shows the suction tube)
constexpr std::array<const char*, 4> kItemTextures = {"../Data/Textures/button_gold_b.png",
                                                      "../Data/Textures/button_blank_b.png",
                                                      "../Data/Textures/button_diamond_b.png", nullptr};

void square(float x, float y, float side, float t0 = 0.0f, float t1 = 1.0f) {
    glBegin(GL_QUADS);
    glTexCoord2f(t0, t0);
    glVertex2f(x, y);
    glTexCoord2f(t1, t0);
    glVertex2f(x + side, y);
    glTexCoord2f(t1, t1);
    glVertex2f(x + side, y + side);
    glTexCoord2f(t0, t1);
    glVertex2f(x, y + side);
    glEnd();
}

// An empty socket: a flat dim disc with a faint rim, unlike the lit, bright-ringed tool buttons.
void emptySlot(const std::array<Vector3, 4>& corners) {
    // Corners 0 and 2 are the bottom-left and top-right ones, so their midpoint is the centre and
    // their x distance the diameter.
    const float cx = 0.5f * (corners[0].x() + corners[2].x()), cy = 0.5f * (corners[0].y() + corners[2].y());
    const float r = 0.5f * (corners[2].x() - corners[0].x());
    glPushMatrix();
    glTranslatef(cx, cy, 0.0f);
    glColor4f(0.55f, 0.57f, 0.6f, 0.35f);
    drawDisc(0.9f * r, 48);
    glColor4f(0.2f, 0.21f, 0.23f, 0.9f);
    drawDisc(0.82f * r, 48);
    glPopMatrix();
}

}  // namespace

ToolMenu::ToolMenu() {
    for (int j = 0; j < 4; ++j) {
        Item& item = items[j];
        item.startAngle = kPi / 4.0f + j * kPi / 2.0f;
        item.endAngle = item.startAngle + kPi / 2.0f;
        // The offset of π/4 points at the middle of a quarter: item 0 spans 45° to 135° and its
        // icon sits at 90°, 7.5 units out. A later change of radius or angleOffset does not move
        // the corners.
        const float direction = angleOffset + item.startAngle;
        const float cx = 0.6f * radius * std::cos(direction), cy = 0.6f * radius * std::sin(direction);
        item.corners = {Vector3(cx - 5, cy - 5, 0), Vector3(cx + 5, cy - 5, 0), Vector3(cx + 5, cy + 5, 0),
                        Vector3(cx - 5, cy + 5, 0)};
    }
}

ToolMenu& ToolMenu::instance() {
    if (replacement) return *replacement;
    return Overlay::instance().menu;
}

void ToolMenu::setInstanceForTesting(ToolMenu* r) {
    replacement = r;
}

void ToolMenu::loadTextures() {
    // the loader hands back a bare name: it goes into its handle at once
    auto load = [](const std::string& path, GlTexture& texture) {
        unsigned int name = 0;
        loadTextureRGBA(path, name);
        texture.reset(name);
    };
    load("../Data/Textures/sphere.png", backgroundTexture);
    for (int i = 0; i < 8; ++i) load("../Data/Textures/n" + intToText(i) + ".png", sizeTextures[i]);
    // A null path leaves the handle empty, which draw() takes as the sign for an empty slot.
    for (int j = 0; j < 4; ++j)
        if (kItemTextures[j]) load(kItemTextures[j], items[j].texture);
}

void ToolMenu::deleteTextures() {
    backgroundTexture.reset();
    for (GlTexture& t : sizeTextures) t.reset();
    for (Item& item : items) item.texture.reset();
}

void ToolMenu::openAt(const Vector3& p) {
    if (open) return;
    // 1.4 × 12.5 gives 17.5 units, enough for the strip, whose outer edge lies 17 units above or
    // below the centre. In bounds of 100 the centre stays within 17.5 to 82.5.
    const float m = 1.4f * radius;
    // a window narrower than the menu still gets a centre inside it
    centre = Vector3(std::clamp(p.x(), m, std::max(m, boundsWidth - m)),
                     std::clamp(p.y(), m, std::max(m, boundsHeight - m)), 0.0f);
    openTime = 0.0f;
    selected = -1;
    burChoice = 3;
    open = true;
}

// burChoice keeps its value but selected is lost, so the selection has to be read before closing.
void ToolMenu::close() {
    open = false;
    openTime = 0.0f;
    selected = -1;
}

int ToolMenu::itemAt(float phi) const {
    // A sector excludes its start and includes its end, so a shared edge belongs to one item. The
    // last sector runs past 2π, to 9π/4, so angles from 0 to π/4 give −1.
    for (int j = 0; j < 4; ++j)
        if (items[j].startAngle < phi && phi <= items[j].endAngle) return j;
    return -1;
}

int ToolMenu::stripChoice(float g) const {
    // With b = 3.25 the inner cells lie between −9.75 and 9.75: an offset of 5 falls in (3.25,
    // 6.5] and gives 5. The two outer cells are open-ended.
    const float b = 0.25f * stripScale;
    if (g < b - stripScale) return 0;
    for (int i = 1; i <= 6; ++i)
        if (b - stripScale + (i - 1) * b < g && g <= b - stripScale + i * b) return i;
    return 7;
}

void ToolMenu::hover(float dtc, const Vector3& p) {
    if (!open) return;
    const float dx = p.x() - centre.x(), dy = p.y() - centre.y();
    const float length = std::sqrt(dx * dx + dy * dy);
    // acos covers only the upper half turn, so the lower half is mirrored: straight below gives
    // π/2, then 3π/2, which is the diamond bur. The clamp keeps rounding from pushing the cosine
    // past 1, where acos yields NaN.
    float phi = length > 0.0f ? std::acos(std::clamp(dx / length, -1.0f, 1.0f)) : 0.0f;
    if (dy <= 0.0f && phi > 0.0f) phi = 2.0f * kPi - phi;
    openTime += dtc;
    if (openTime <= kHoverDelay) return;  // the first half second ignores the pointer
    // Held at the limit, so the next call with a positive dtc passes at once.
    openTime = kHoverDelay;
    // the wedge no sector covers clears the choice instead of keeping a stale one
    if (length < 2.0f * radius) selected = itemAt(phi);
    // Only the horizontal offset counts, so the size changes without the pointer touching the
    // strip.
    if (selected == kSharpBur || selected == kDiamondBur) burChoice = stripChoice(dx);
}

Vector3 ToolMenu::stripButtonOrigin(int item, int i) const {
    const float b = 0.25f * stripScale;
    // The lower strip is dropped by its own height, so both keep the same gap to the disc: 13.75
    // to 17 above, −17 to −13.75 below.
    const float y = item == kDiamondBur ? -stripOffset * radius - b : stripOffset * radius;
    return Vector3(-stripScale - 0.5f * b + i * 1.125f * b, y, 0.0f);
}

void ToolMenu::drawStrip() const {
    const float b = 0.25f * stripScale;
    // near-opaque fills keep the labels readable over bright bone: white on dark, dark on the chosen green
    glDisable(GL_TEXTURE_2D);
    for (int i = 0; i < 8; ++i) {
        const Vector3 o = stripButtonOrigin(selected, i);
        if (i == burChoice)
            glColor4f(0.3f, 0.85f, 0.3f, 0.95f);
        else
            glColor4f(0.12f, 0.13f, 0.15f, 0.85f);
        square(o.x(), o.y(), b);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < 8; ++i) {
        const Vector3 o = stripButtonOrigin(selected, i);
        if (i == burChoice)
            glColor4f(0.02f, 0.1f, 0.02f, 1.0f);
        else
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBindTexture(GL_TEXTURE_2D, sizeTextures[i].get());
        // the label textures leave a wide margin around the number: show their middle 80 %
        square(o.x(), o.y(), b, 0.1f, 0.9f);
    }
    glDisable(GL_TEXTURE_2D);
}

void ToolMenu::draw() const {
    if (!open) return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(centre.x(), centre.y(), 0.0f);
    if (selected >= 0 && selected < 4) {
        // the slot without a tool darkens instead of the green of a tool: choosing it picks nothing
        if (selected == kNothing)
            glColor4f(0.05f, 0.05f, 0.05f, 0.5f);
        else
            glColor4f(0.2f, 0.9f, 0.2f, 0.6f);
        drawDiscSector(radius, items[selected].startAngle, items[selected].endAngle, 32);
    }
    glColor4f(0.4f, 0.4f, 0.4f, 0.6f);
    drawDisc(radius, 64);

    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_DEPTH_TEST);
    const float half = radius + 1.5f;
    glBindTexture(GL_TEXTURE_2D, backgroundTexture.get());
    square(-half, -half, 2.0f * half);

    for (const Item& item : items) {
        if (!item.texture) {
            glDisable(GL_TEXTURE_2D);
            emptySlot(item.corners);
            glEnable(GL_TEXTURE_2D);
            continue;
        }
        // Set for each icon because emptySlot() leaves its own colour behind, which GL_MODULATE
        // would multiply into the picture.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBindTexture(GL_TEXTURE_2D, item.texture.get());
        glBegin(GL_QUADS);
        static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; ++k) {
            glTexCoord2f(kCorners[k][0], kCorners[k][1]);
            glVertex3f(item.corners[k].x(), item.corners[k].y(), item.corners[k].z());
        }
        glEnd();
    }
    if (selected == kSharpBur || selected == kDiamondBur) drawStrip();
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glDisable(GL_BLEND);
    glPopMatrix();
}

}  // namespace tsr
