#pragma once

#include "drilling/MessageGate.h"
#include "overlay/ProximityReadout.h"
#include "overlay/ToolMenu.h"
#include "overlay/tweakbar/TweakBar.h"

#include <array>
#include <string>

namespace tsr {

/// The 2D layer over the view: message box, key hint, the "Haptics" (expert) and "Stereo" tweak bars and the
/// tool menu, in overlay units (W = 100·width/height by H = 100, y up).
class Overlay {
public:
    static constexpr float kMessageSeconds = MessageGate::kHoldSeconds;

    /// Fields at their initial values; no GL, no textures, no bars (see start()).
    Overlay();
    /// Frees its textures and the bars (GL context current when it was started).
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    /// The process-wide overlay, started on first use (GL context current). Check started():
    /// the caller ends the program when the tweak bars could not start.
    static Overlay& instance();
    static void setInstanceForTesting(Overlay* replacement);

    /// Loads the textures, starts the tweak bars, defines both bars and the menu textures.
    /// False with the tweak bar library's reason in `error`.
    bool start(std::string* error = nullptr);
    bool started() const { return started_; }
    const std::string& startError() const { return startError_; }

    /// Widget resized to w × h pixels.
    void resize(int w, int h);

    /// Uncaptured pointer (widget pixels): true when a tweak bar took the event.
    bool forwardPointer(int x, int y, bool leftDown);
    /// Captured pointer, every tick: overlay pointer, menu hover, bars iconified while the menu is open.
    void trackCapturedPointer(float widgetWidth, float widgetHeight, int screenX, int screenY,
                              int widgetGlobalX, int widgetGlobalY, bool leftDown);
    /// Same with an explicit frame step (tests); trackCapturedPointer uses the frame timer's dtc.
    void trackCapturedPointerStep(float dtc, float widgetWidth, float widgetHeight, int screenX, int screenY,
                                  int widgetGlobalX, int widgetGlobalY, bool leftDown);

    /// Opens the menu at the current pointer / closes it (called every tick by the view).
    void openMenu() { menu.openAt(Vector3(pointer[0], pointer[1], 0.0f)); }
    void closeMenu() { menu.close(); }

    /// Accepted unless the current message has been shown for less than 1.5 s.
    bool showMessage(const std::string& text);

    /// Draws the whole layer last in the frame; every GL state it touches is restored.
    void drawOverlay(int hint);
    /// The same with an explicit frame step (tests, benchmarks).
    void drawOverlayStep(int hint, float dtc);

    /// Bitmap text at (x, y, z); a line feed starts one further line 3.5 units lower.
    static void drawText(float x, float y, float z, void* font, const std::string& text);

    /// Message box geometry for the current wobble angle (overlay units).
    struct BoxRect {
        float left, right, bottom, top;
    };
    /// Advances the message timer (and the wobble while shown); false once the box is gone.
    bool advanceMessage(float dtc);
    float messageTimer() const { return gate_.timer(); }
    /// Box alpha: 1.5 − timer, clamped to [0, 0.5].
    float messageAlpha() const;
    /// Wide enough for the message's text and always inside the view, whatever its width.
    BoxRect messageBox() const;
    /// Width of the message's text in overlay units (measured when it is drawn).
    float messageTextWidth = 0.0f;
    float messagePadding = 10.0f;

    /// Wobble angle of the message box, shared by the process.
    static float wobbleAngle;

    /// Whether the expert "Haptics" bar is offered (process-wide, so that it can be set before the
    /// overlay starts); every overlay applies it on its next resize, pointer or draw.
    static void showExpertPanel(bool on) { expertPanelShown_ = on; }
    static bool expertPanelShown() { return expertPanelShown_; }

    std::array<float, 2> pointer{0.0f, 0.0f};
    int hint = 0;
    std::array<GlTexture, 3> hintTextures{};
    GlTexture messageTexture;
    std::string message;
    bool pointerInside = false;
    bool barTookPointer = false;
    int pixelWidth = 512;
    int pixelHeight = 512;
    float W = 100.0f;
    float H = 100.0f;
    ToolMenu menu;
    tweakbar::TweakBars bars;
    /// The nearest critical structure while drilling (top centre).
    ProximityDisplay proximity;

private:
    void defineBars();
    void drawMessageBox(float dtc);
    void drawHint() const;
    void applyExpertPanel();

    static inline bool expertPanelShown_ = true;

    MessageGate gate_;
    bool started_ = false;
    std::string startError_;
};

}  // namespace tsr
