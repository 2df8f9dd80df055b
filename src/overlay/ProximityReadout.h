#pragma once
// The live proximity read-out over the view, and the fit that keeps a text box inside the view.
#include <array>
#include <functional>
#include <string>

namespace tsr {

/// What the read-out shows: the nearest critical structure and the gap to the bur's surface.
struct ProximityDisplay {
    bool shown = false;
    std::string name;
    float mm = 0.0f;
    int band = 0;  // 0 over 2 mm (green), 1 from 1 to 2 mm (amber), 2 under 1 mm (red)
};

/// "Facial nerve 1.4 mm": the name with a capital, one decimal.
std::string proximityText(const ProximityDisplay& d);
/// Text colour of a band: green, amber, red.
std::array<float, 3> proximityColour(int band);

/// A horizontal span of a box in overlay units.
struct BoxSpan {
    float left, right;
};
/// Widens [left, right] to hold `content` (plus `padding` on each side) and shifts it to lie within
/// [margin, viewWidth - margin]; a view narrower than the box gets the box as wide as the view allows.
BoxSpan fitSpan(BoxSpan box, float content, float padding, float viewWidth, float margin);

/// How the message box lays out its text in a view `visibleWidth` units wide: the large font with the
/// classic padding when it fits, then the small font, a smaller padding, and last two lines.
struct MessageLayout {
    bool smallFont = false;
    float padding = 10.0f;
    float textWidth = 0.0f;
    std::string text;
};
/// widthOf(smallFont, text) gives a text's width in overlay units (its longest line).
MessageLayout layoutMessage(const std::string& message, float visibleWidth,
                            const std::function<float(bool smallFont, const std::string&)>& widthOf);
/// The bitmap fonts of the two sizes.
void* messageFont(bool smallFont);
/// Width of a bitmap text in overlay units (GLUT's metrics).
float bitmapTextWidth(bool smallFont, const std::string& text, float unitsPerPixel);

/// Draws the read-out at the top centre of the view (overlay units, visibleWidth × H, pixelWidth ×
/// pixelHeight pixels); GL state as the overlay sets it.
void drawProximityReadout(const ProximityDisplay& d, float visibleWidth, float H, int pixelWidth,
                          int pixelHeight);

}  // namespace tsr
