#pragma once
// A small tweak-bar layer on Dear ImGui: bars and variables are given as data (labels, bound values,
// definition strings with min=/max=/step=/help=), drawn as collapsible panels over the GL view.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ImGuiContext;
struct ImVec2;

namespace tsr::tweakbar {

enum class VarType { Float, Bool };

/// Parsed form of a variable definition such as " min=0.0 max=5.0 step=0.05 help='...' ".
struct VarOptions {
    bool hasMin = false, hasMax = false, hasStep = false;
    float min = 0.0f, max = 0.0f, step = 0.0f;
    std::string help;
};

/// Parses a variable definition; false (and `error` set, `out` untouched) for a malformed one.
bool parseVarOptions(const std::string& definition, VarOptions& out, std::string* error = nullptr);

/// One variable of a bar, bound to a float or bool the caller owns.
struct Variable {
    std::string label;
    VarType type = VarType::Float;
    void* target = nullptr;
    bool readOnly = false;
    VarOptions options;

    /// Clamps to [min, max] and snaps to min + k·step (the bounds that exist).
    float constrain(float value) const;
};

/// One bar: name, colour (alpha, red, green, blue as written in its definition), iconified state;
/// a bar that is not visible has neither icon nor panel and takes no pointer.
struct Bar {
    std::string name;
    std::array<std::uint8_t, 4> argb{200, 40, 40, 40};
    bool iconified = true;
    bool visible = true;
    std::vector<Variable> variables;
};

/// Placement of the icons of iconified bars.
enum class IconCorner { TopLeft, TopRight, BottomLeft, BottomRight };

/// Screen rectangle in pixels, y down.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

/// The bars of one GL view with their own ImGui context. Needs a current GL context from
/// `initialize` to `shutdown`; everything else works on data and never touches a missing bar.
class TweakBars {
public:
    TweakBars() = default;
    ~TweakBars();
    TweakBars(const TweakBars&) = delete;
    TweakBars& operator=(const TweakBars&) = delete;

    /// Creates the ImGui context and the OpenGL 2 renderer; false with the reason in `error`.
    bool initialize(std::string* error);
    void shutdown();
    bool initialized() const { return context_ != nullptr; }

    /// Adds an empty bar (or returns the existing one of that name).
    Bar& addBar(const std::string& name);
    Bar* findBar(const std::string& name);
    const std::vector<Bar>& bars() const { return bars_; }

    /// Adds a variable; a malformed definition is logged and ignored (the variable stays, unbounded).
    void addFloat(const std::string& bar, const std::string& label, float* value, bool readOnly,
                  const std::string& definition);
    void addBool(const std::string& bar, const std::string& label, bool* value, bool readOnly,
                 const std::string& definition);

    /// A definition: " GLOBAL key=value ", " Bar='a r g b' ", " Bar iconify ", " Bar visible=false "
    /// (hiding also iconifies). Unknown bars have no
    /// effect; malformed text is logged and ignored. Returns whether it was understood.
    bool define(const std::string& definition);

    /// Window size in pixels; the bars and icons stay inside it.
    void windowSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    /// Pointer input in window pixels (y down); true when a bar or icon took the event.
    bool mouseMotion(int x, int y);
    bool mouseButton(bool pressed, int x, int y);

    /// Builds and renders the bars with the fixed-function pipeline (the caller saves GL state).
    void draw();

    /// Layout of the last draw, for hit tests.
    Rect iconRect(const std::string& bar) const;
    Rect barRect(const std::string& bar) const;
    /// Value widget of a variable in the last drawn frame (empty while its bar is iconified).
    Rect variableRect(const std::string& bar, const std::string& label) const;

    float fontScale() const { return fontScale_; }
    IconCorner iconCorner() const { return iconCorner_; }
    bool iconsVertical() const { return iconsVertical_; }

private:
    struct PointerState {
        float x, y;
        bool down;
    };
    bool overAnything(float x, float y) const;
    void queuePointer();
    void buildFrame(const PointerState& state, float dt);
    void layoutIcons();
    ImVec2 placeBar(float barWidth, float barHeight) const;
    bool defineGlobal(const std::string& key, const std::string& value);

    ImGuiContext* context_ = nullptr;
    std::vector<Bar> bars_;
    std::vector<Rect> barRects_, iconRects_;
    std::vector<std::vector<Rect>> variableRects_;
    bool fontDirty_ = false;
    void rebuildFont();
    float fontPixels() const;
    std::vector<PointerState> pending_;
    PointerState pointer_{-1e6f, -1e6f, false};
    bool dragging_ = false;      // a press that began on a bar keeps the pointer until release
    bool swallowPress_ = false;  // the press that opened a bar is not shown to it
    int width_ = 512, height_ = 512;
    float fontScale_ = 1.0f;
    IconCorner iconCorner_ = IconCorner::BottomLeft;
    bool iconsVertical_ = false;
    double lastDraw_ = 0.0;
    std::vector<std::string> openRequests_;  // bars opened since the last frame, placed on appearing
};

}  // namespace tsr::tweakbar
