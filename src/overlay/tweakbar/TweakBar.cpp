/*
 * Shows panels of live variables over an OpenGL view, using a Dear ImGui context of its own.
 * Definition strings are split into tokens that set a variable's limits, a bar's look or global
 * options. Mouse events are queued as they arrive, and draw() replays them as ImGui frames that
 * write edited values straight through the callers' pointers. Bars, bar rectangles, icon
 * rectangles and variable rectangles share one index and have to stay in step. Hit tests between
 * draws use the rectangles left by the last frame or icon layout. Nothing is drawn until
 * initialize() has succeeded with a current GL context.
 */
#include <GL/glew.h>

#include "overlay/tweakbar/TweakBar.h"

#include "settings/Log.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tsr::tweakbar {

namespace {

// Gap in pixels between the window edge and the icons or newly placed bars.
constexpr float kMargin = 6.0f;

struct Token {
    std::string key;
    std::string value;
    // Tells a bare word such as iconify from an empty quoted value such as help=''.
    bool hasValue = false;
};

// Splits " a=1 b='x y' c " into key/value tokens; quotes may be ' or ". nullopt when malformed.
std::optional<std::vector<Token>> tokenize(const std::string& s, std::string* error) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = s.size();
    auto skipSpace = [&] {
        while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    };
    while (true) {
        skipSpace();
        if (i >= n) break;
        Token t;
        // Refusing these characters at the start of a token guarantees that the key is never
        // empty.
        if (s[i] == '=' || s[i] == '\'' || s[i] == '"') {
            if (error) *error = "unexpected '" + std::string(1, s[i]) + "'";
            return std::nullopt;
        }
        while (i < n && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '=') t.key += s[i++];
        // Space around the equals sign is allowed, so "min = 0" reads like "min=0". If no equals
        // sign follows, the skipped space merely separates this token from the next.
        skipSpace();
        if (i < n && s[i] == '=') {
            ++i;
            skipSpace();
            t.hasValue = true;
            if (i < n && (s[i] == '\'' || s[i] == '"')) {
                const char q = s[i++];
                // The value ends at the same kind of quote that opened it, so the other kind may
                // appear inside. There is no escape character.
                const std::size_t end = s.find(q, i);
                if (end == std::string::npos) {
                    if (error) *error = "unterminated quote";
                    return std::nullopt;
                }
                t.value = s.substr(i, end - i);
                i = end + 1;
            } else {
                while (i < n && !std::isspace(static_cast<unsigned char>(s[i]))) t.value += s[i++];
                // Space was skipped before the value, so an unquoted one is empty only at the end
                // of the text. An empty value has to be written with quotes.
                if (t.value.empty()) {
                    if (error) *error = "missing value for " + t.key;
                    return std::nullopt;
                }
            }
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool parseNumber(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // The whole text must be used up, so "1.5mm" is refused, and so is a number too large for a
    // float, which strtof returns as infinity. On failure out keeps its old value.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// "20 0 0 255" as alpha, red, green, blue (three numbers: red, green, blue, opaque).
bool parseColour(const std::string& text, std::array<std::uint8_t, 4>& argb) {
    std::vector<int> values;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        const std::string word = text.substr(i, j - i);
        char* end = nullptr;
        const long v = std::strtol(word.c_str(), &end, 10);
        // A word with trailing characters is refused as well as one outside 0 to 255; strtol
        // saturates on overflow, so huge numbers fail the range test too.
        if (end != word.c_str() + word.size() || v < 0 || v > 255) return false;
        values.push_back(static_cast<int>(v));
        i = j;
    }
    // "20 0 0" becomes 255 20 0 0, because the alpha value comes first.
    if (values.size() == 3) values.insert(values.begin(), 255);
    if (values.size() != 4) return false;
    // Written only after the whole text has passed, so a bad definition leaves the former colour
    // in place.
    for (int k = 0; k < 4; ++k) argb[k] = static_cast<std::uint8_t>(values[k]);
    return true;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void logMalformed(const std::string& what, const std::string& definition, const std::string& why) {
    Log::instance().line() << "tweak bar: ignored " << what << " \"" << definition << "\": " << why;
}

// Decimal places that show one step.
int decimalsFor(const VarOptions& o) {
    if (!o.hasStep || o.step <= 0.0f) return 3;
    // The small subtraction keeps rounding in log10 from adding a digit: a step of 0.1 gives 1
    // place, 0.05 gives 2, and steps of 1 or more give 0.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(o.step) - 1e-3f)), 0, 6);
}

ImU32 colour(float r, float g, float b, float a) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a));
}

// Glyphs are drawn at their own pixel size, so nearest sampling loses nothing and halves the
// rasteriser's texture work on a software renderer.
bool createFontTexture() {
    if (!ImGui_ImplOpenGL2_CreateFontsTexture()) return false;
    // The host's texture binding is saved here and put back below. The ImGui context has to be
    // current, since the atlas is reached through GetIO().
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D,
                  static_cast<GLuint>(reinterpret_cast<std::intptr_t>(ImGui::GetIO().Fonts->TexID)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return true;
}

double nowSeconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so the difference between two
    // draws cannot turn negative.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool parseVarOptions(const std::string& definition, VarOptions& out, std::string* error) {
    const auto tokens = tokenize(definition, error);
    if (!tokens) return false;
    // Options collect in a local copy and reach out only when the whole definition is valid, so
    // one bad option discards them all. Keys ignore case, and a repeated key takes its last value.
    VarOptions o;
    for (const Token& t : *tokens) {
        const std::string key = lower(t.key);
        if (!t.hasValue) {
            if (error) *error = "'" + t.key + "' has no value";
            return false;
        }
        if (key == "help") {
            o.help = t.value;
            continue;
        }
        float v = 0.0f;
        if (key == "min" || key == "max" || key == "step") {
            if (!parseNumber(t.value, v)) {
                if (error) *error = "'" + t.value + "' is not a number";
                return false;
            }
            if (key == "min") o.hasMin = true, o.min = v;
            if (key == "max") o.hasMax = true, o.max = v;
            if (key == "step") o.hasStep = true, o.step = v;
            continue;
        }
        if (error) *error = "unknown option '" + t.key + "'";
        return false;
    }
    // Checked after the loop so that min and max may come in either order.
    if (o.hasMin && o.hasMax && o.min > o.max) {
        if (error) *error = "min is above max";
        return false;
    }
    // constrain() divides by the step, so zero must not get through.
    if (o.hasStep && !(o.step > 0.0f)) {
        if (error) *error = "step must be positive";
        return false;
    }
    out = o;
    return true;
}

float Variable::constrain(float value) const {
    // NaN and infinity fall back to the minimum, or to zero without one, before any arithmetic can
    // spread them.
    if (!std::isfinite(value)) value = options.hasMin ? options.min : 0.0f;
    if (options.hasStep) {
        const float base = options.hasMin ? options.min : 0.0f;
        // Steps are counted from the minimum, not from zero: with min 1 and step 2 the grid is 1,
        // 3, 5, and 3.8 becomes 1 + round(1.4) × 2 = 3.
        value = base + std::round((value - base) / options.step) * options.step;
    }
    // Limits come after the snapping because rounding can overshoot: with min 0, max 1 and step
    // 0.3, a value of 1.1 snaps to 1.2 and is then cut to 1.
    if (options.hasMax) value = std::min(value, options.max);
    if (options.hasMin) value = std::max(value, options.min);
    return value;
}

// Releasing the renderer deletes GL objects, so the GL context should still be current when the
// object dies with the bars initialized.
TweakBars::~TweakBars() {
    shutdown();
}

bool TweakBars::initialize(std::string* error) {
    if (context_) return true;
    // glGetString returns null when no context is current, which stops the start-up before any
    // ImGui state exists.
    if (!glGetString(GL_VERSION)) {
        if (error) *error = "no current OpenGL context";
        return false;
    }
    if (!IMGUI_CHECKVERSION()) {
        if (error) *error = "Dear ImGui version mismatch";
        return false;
    }
    // The host may run an ImGui context of its own; it is remembered here and made current again
    // at the end.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    if (!context_) {
        if (error) *error = "cannot create the ImGui context";
        return false;
    }
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the settings file is the only configuration
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 3.0f;
    style.WindowBorderSize = 0.0f;
    style.AntiAliasedFill = false;  // fewer, simpler triangles: axis-aligned panels need no fringe
    bool ok = ImGui_ImplOpenGL2_Init();
    if (ok) {
        // The atlas has to be filled before the texture is made from it.
        rebuildFont();
        ok = createFontTexture();
        if (!ok && error) *error = "cannot create the font texture";
    } else if (error) {
        *error = "the OpenGL renderer did not start";
    }
    if (!ok) {
        ImGui::DestroyContext(context_);
        context_ = nullptr;
    }
    // Without a host context ours stays current. After a failure context_ is null, so none is
    // current in that case.
    ImGui::SetCurrentContext(previous == nullptr ? context_ : previous);
    layoutIcons();
    return ok;
}

// Does nothing without a context, so an explicit call followed by the destructor is fine. The bars
// and their variables are kept.
void TweakBars::shutdown() {
    if (!context_) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The renderer's shutdown works on the current context, so ours has to be selected before it
    // runs.
    ImGui::SetCurrentContext(context_);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui::DestroyContext(context_);
    // If ours was the current one it has just been destroyed, and restoring it would leave a
    // dangling pointer.
    ImGui::SetCurrentContext(previous == context_ ? nullptr : previous);
    context_ = nullptr;
}

// Rounded to whole pixels because the glyphs are sampled one to one: the three scales 0.85, 1 and
// 1.25 give 11, 13 and 16.
float TweakBars::fontPixels() const {
    return std::round(13.0f * fontScale_);
}

// Needs our context to be current, and changes only the atlas in memory: createFontTexture() has
// to follow before the next frame is drawn.
void TweakBars::rebuildFont() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig config;
    config.SizePixels = fontPixels();
    config.OversampleH = 1;  // sampled 1:1 with nearest filtering
    config.PixelSnapH = true;
    io.Fonts->AddFontDefault(&config);
    fontDirty_ = false;
}

// Returns the existing bar when the name is already known, so adding a variable may call this each
// time.
Bar& TweakBars::addBar(const std::string& name) {
    if (Bar* b = findBar(name)) return *b;
    Bar bar;
    bar.name = name;
    bars_.push_back(std::move(bar));
    // Both rectangle lists grow with the bars, and layoutIcons() resizes the icon list; the other
    // methods index them by bar number without checking.
    barRects_.emplace_back();
    variableRects_.emplace_back();
    layoutIcons();
    return bars_.back();
}

Bar* TweakBars::findBar(const std::string& name) {
    for (Bar& b : bars_)
        if (b.name == name) return &b;
    return nullptr;
}

// The pointer itself is stored, then read and written during draw(), so value must be non-null and
// outlive the bars' drawing. A malformed definition is logged and the variable is still added,
// with default options.
void TweakBars::addFloat(const std::string& bar, const std::string& label, float* value, bool readOnly,
                         const std::string& definition) {
    Variable v;
    v.label = label;
    v.type = VarType::Float;
    v.target = value;
    v.readOnly = readOnly;
    std::string why;
    if (!parseVarOptions(definition, v.options, &why))
        logMalformed("definition of " + label, definition, why);
    addBar(bar).variables.push_back(std::move(v));
}

void TweakBars::addBool(const std::string& bar, const std::string& label, bool* value, bool readOnly,
                        const std::string& definition) {
    Variable v;
    v.label = label;
    v.type = VarType::Bool;
    v.target = value;
    v.readOnly = readOnly;
    std::string why;
    if (!parseVarOptions(definition, v.options, &why))
        logMalformed("definition of " + label, definition, why);
    // A checkbox has no range, so of the parsed options only the help text has a use.
    v.options.hasMin = v.options.hasMax = v.options.hasStep = false;
    addBar(bar).variables.push_back(std::move(v));
}

// Returns false for an unknown key or value and leaves the settings as they were; define() does
// the logging and the new icon layout.
bool TweakBars::defineGlobal(const std::string& key, const std::string& value) {
    const std::string k = lower(key), v = lower(value);
    if (k == "fontsize") {
        if (v != "1" && v != "2" && v != "3") return false;
        fontScale_ = v == "1" ? 0.85f : (v == "2" ? 1.0f : 1.25f);
        // The atlas is only marked here, since this can run before any context exists; draw()
        // swaps the font between frames.
        fontDirty_ = true;
        return true;
    }
    if (k == "iconpos") {
        if (v == "tl" || v == "topleft")
            iconCorner_ = IconCorner::TopLeft;
        else if (v == "tr" || v == "topright")
            iconCorner_ = IconCorner::TopRight;
        else if (v == "bl" || v == "bottomleft")
            iconCorner_ = IconCorner::BottomLeft;
        else if (v == "br" || v == "bottomright")
            iconCorner_ = IconCorner::BottomRight;
        else
            return false;
        return true;
    }
    if (k == "iconalign") {
        if (v != "vertical" && v != "horizontal") return false;
        iconsVertical_ = v == "vertical";
        return true;
    }
    return false;
}

// Takes three forms: GLOBAL followed by options, a bar name with a colour as its value, or a bar
// name followed by options. The name is read as one token, so it must hold no space or equals sign
// to be reached here.
bool TweakBars::define(const std::string& definition) {
    std::string why;
    const auto tokens = tokenize(definition, &why);
    if (!tokens || tokens->empty()) {
        logMalformed("definition", definition, tokens ? "empty" : why);
        return false;
    }
    const Token& head = tokens->front();
    if (head.key == "GLOBAL" && !head.hasValue) {
        bool ok = tokens->size() > 1;
        // A bad option is logged and makes the result false, but the remaining ones are still
        // applied.
        for (std::size_t i = 1; i < tokens->size(); ++i) {
            const Token& t = (*tokens)[i];
            if (!t.hasValue || !defineGlobal(t.key, t.value)) {
                logMalformed("global option", definition, "'" + t.key + "' not understood");
                ok = false;
            }
        }
        layoutIcons();
        return ok;
    }
    Bar* bar = findBar(head.key);
    if (!bar) return false;  // bars that do not exist are ignored quietly (asked every tick)
    if (head.hasValue) {
        // The colour holds spaces and therefore needs quotes: Name='20 0 0 255' is one token,
        // while the unquoted form splits into several and is refused.
        if (tokens->size() != 1 || !parseColour(head.value, bar->argb)) {
            logMalformed("bar colour", definition, "expected 'alpha red green blue'");
            return false;
        }
        return true;
    }
    bool ok = tokens->size() > 1;
    for (std::size_t i = 1; i < tokens->size(); ++i) {
        const Token& t = (*tokens)[i];
        const std::string k = lower(t.key);
        // Conditions below test the value together with the key, so a known key with a bad value
        // ends in the log branch. The colour branch is empty because parseColour() has already
        // stored the result while being tested.
        if (k == "iconify" && !t.hasValue) {
            bar->iconified = true;
        } else if (k == "iconified" && t.hasValue && (t.value == "true" || t.value == "false")) {
            bar->iconified = t.value == "true";
        } else if (k == "visible" && t.hasValue && (t.value == "true" || t.value == "false")) {
            bar->visible = t.value == "true";
            if (!bar->visible) bar->iconified = true;  // shown again, it comes back as an icon
        } else if (k == "color" && t.hasValue && parseColour(t.value, bar->argb)) {
        } else {
            logMalformed("bar option", definition, "'" + t.key + "' not understood");
            ok = false;
        }
    }
    layoutIcons();
    return ok;
}

void TweakBars::windowSize(int width, int height) {
    // A minimised window can report a size of zero; one pixel is the least the layout works with.
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    layoutIcons();
}

void TweakBars::layoutIcons() {
    // Bars without an icon keep an empty rectangle, which placeBar() recognises by its missing
    // width.
    iconRects_.assign(bars_.size(), Rect{});
    const float h = fontPixels() + 8.0f;
    float widest = 0.0f;
    // Text width is estimated at 0.55 of the font height per character, so the layout needs no
    // ImGui context. At 13 pixels a name of 8 letters takes 57.2, which makes the icon 73.2 wide
    // and 21 high.
    for (const Bar& b : bars_) widest = std::max(widest, fontPixels() * 0.55f * b.name.size());
    const float w = widest + 16.0f;
    const bool right = iconCorner_ == IconCorner::TopRight || iconCorner_ == IconCorner::BottomRight;
    const bool top = iconCorner_ == IconCorner::TopLeft || iconCorner_ == IconCorner::TopRight;
    // Counts only the icons placed, so open and hidden bars leave no gap. In a vertical stack from
    // the top, the second icon of height 21 starts at 6 + 25 = 31.
    int k = 0;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        if (!bars_[i].iconified || !bars_[i].visible) continue;
        const float dx = iconsVertical_ ? 0.0f : k * (w + 4.0f);
        const float dy = iconsVertical_ ? k * (h + 4.0f) : 0.0f;
        Rect r;
        r.x0 = right ? width_ - kMargin - w - dx : kMargin + dx;
        r.y0 = top ? kMargin + dy : height_ - kMargin - h - dy;
        r.x1 = r.x0 + w;
        r.y1 = r.y0 + h;
        iconRects_[i] = r;
        ++k;
    }
}

bool TweakBars::overAnything(float x, float y) const {
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        // Hidden bars are also iconified but have an empty icon rectangle, and a bar just opened
        // has no bar rectangle until the next draw.
        const Rect& r = bars_[i].iconified ? iconRects_[i] : barRects_[i];
        if (r.contains(x, y)) return true;
    }
    return false;
}

void TweakBars::queuePointer() {
    // While a press is swallowed the button is queued as up, although pointer_ still holds its
    // real state.
    const PointerState state{pointer_.x, pointer_.y, pointer_.down && !swallowPress_};
    // keep every button change, fold plain motion into the latest entry
    const PointerState& before = pending_.size() >= 2 ? pending_[pending_.size() - 2] : state;
    if (!pending_.empty() && pending_.back().down == state.down && before.down == state.down)
        pending_.back() = state;
    else
        pending_.push_back(state);
    // Bounds the queue when events arrive without any draw; the oldest half goes, the latest state
    // stays.
    if (pending_.size() > 64) pending_.erase(pending_.begin(), pending_.begin() + 32);
}

// True means the bars claim the pointer, either because it is over one or because a press that
// began there is still held.
bool TweakBars::mouseMotion(int x, int y) {
    pointer_.x = static_cast<float>(x);
    pointer_.y = static_cast<float>(y);
    queuePointer();
    return dragging_ || overAnything(pointer_.x, pointer_.y);
}

bool TweakBars::mouseButton(bool pressed, int x, int y) {
    pointer_.x = static_cast<float>(x);
    pointer_.y = static_cast<float>(y);
    const bool wasDown = pointer_.down;
    pointer_.down = pressed;
    bool taken = overAnything(pointer_.x, pointer_.y);
    if (pressed && !wasDown) {
        // Ownership is settled when the button goes down and holds until release, wherever the
        // pointer moves meanwhile.
        dragging_ = taken;
        for (std::size_t i = 0; i < bars_.size(); ++i) {
            if (bars_[i].iconified && iconRects_[i].contains(pointer_.x, pointer_.y)) {
                bars_[i].iconified = false;  // a click on the icon opens the bar
                // Tells the next frame that this bar needs a position; bars already open keep
                // theirs.
                openRequests_.push_back(bars_[i].name);
                layoutIcons();
                // this press is spent: the bar appearing next frame must not see it as a click
                swallowPress_ = true;
                dragging_ = true;
                queuePointer();
                // Leaves at once, because layoutIcons() has just moved the remaining icons and a
                // further test could hit one that slid under the pointer.
                return true;
            }
        }
    } else if (pressed) {
        taken = taken || dragging_;  // a drag that began on a bar keeps the pointer off the view
    } else {
        // Read before dragging_ is cleared, so a release outside still belongs to the bar where
        // the press began.
        taken = taken || dragging_;
        dragging_ = false;
        swallowPress_ = false;
    }
    queuePointer();
    return taken;
}

Rect TweakBars::iconRect(const std::string& bar) const {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i].name == bar && bars_[i].iconified) return iconRects_[i];
    return {};
}

Rect TweakBars::barRect(const std::string& bar) const {
    for (std::size_t i = 0; i < bars_.size(); ++i)
        if (bars_[i].name == bar && !bars_[i].iconified) return barRects_[i];
    return {};
}

Rect TweakBars::variableRect(const std::string& bar, const std::string& label) const {
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        if (bars_[i].name != bar || bars_[i].iconified) continue;
        // The rectangles date from the last frame, so a variable added since then has none yet and
        // yields an empty result.
        for (std::size_t j = 0; j < bars_[i].variables.size() && j < variableRects_[i].size(); ++j)
            if (bars_[i].variables[j].label == label) return variableRects_[i][j];
    }
    return {};
}

ImVec2 TweakBars::placeBar(float barWidth, float barHeight) const {
    // beside the icons, in the first column with room below the bars already open there
    const bool right = iconCorner_ == IconCorner::TopRight || iconCorner_ == IconCorner::BottomRight;
    // Starts at the margin on the icons' side, then moves past each icon shown, towards the middle
    // of the view.
    float x = right ? width_ - kMargin - barWidth : kMargin;
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const Rect& ir = iconRects_[i];
        if (!bars_[i].iconified || ir.x1 <= ir.x0) continue;
        x = right ? std::min(x, ir.x0 - 4.0f - barWidth) : std::max(x, ir.x1 + 4.0f);
    }
    for (int column = 0; column < 4; ++column) {
        // Open bars that overlap this column sideways push y below them: one ending at 150 gives
        // 154.
        float y = kMargin;
        for (const Rect& r : barRects_)
            if (r.x1 > r.x0 && r.x0 < x + barWidth && r.x1 > x) y = std::max(y, r.y1 + 4.0f);
        // The fourth column is taken even when it is full; the clamp then keeps the bar in the
        // window, where it may cover another.
        if (y + barHeight <= height_ || column == 3) {
            return ImVec2(std::clamp(x, 0.0f, std::max(0.0f, width_ - barWidth)),
                          std::clamp(y, 0.0f, std::max(0.0f, height_ - barHeight)));
        }
        x += right ? -(barWidth + 4.0f) : barWidth + 4.0f;
    }
    return ImVec2(kMargin, kMargin);
}

// Runs one ImGui frame for one pointer state and leaves it open: the caller has to finish it with
// EndFrame() or Render().
void TweakBars::buildFrame(const PointerState& state, float dt) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
    // ImGui requires a positive time step, and the upper limit keeps a long pause from counting as
    // one huge step.
    io.DeltaTime = std::clamp(dt, 1e-4f, 1.0f);
    io.MousePos = ImVec2(state.x, state.y);
    io.MouseDown[0] = state.down;
    ImGui_ImplOpenGL2_NewFrame();
    ImGui::NewFrame();

    const float fp = fontPixels();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Icons are plain shapes behind the ImGui windows and take no input there; mouseButton() does
    // their hit testing.
    ImDrawList* icons = ImGui::GetBackgroundDrawList();

    for (std::size_t i = 0; i < bars_.size(); ++i) {
        Bar& bar = bars_[i];
        const float a = bar.argb[0] / 255.0f, r = bar.argb[1] / 255.0f, g = bar.argb[2] / 255.0f,
                    b = bar.argb[3] / 255.0f;
        if (bar.iconified || !bar.visible) {
            // Cleared so that neither hit tests nor placeBar() go on using the place of a closed
            // bar.
            barRects_[i] = {};
            variableRects_[i].clear();
            if (!bar.visible) continue;
            const Rect& ir = iconRects_[i];
            icons->AddRectFilled(ImVec2(ir.x0, ir.y0), ImVec2(ir.x1, ir.y1),
                                 colour(0.25f + 0.5f * r, 0.25f + 0.5f * g, 0.25f + 0.5f * b, 0.9f), 3.0f);
            icons->AddRect(ImVec2(ir.x0, ir.y0), ImVec2(ir.x1, ir.y1), colour(1, 1, 1, 0.8f), 3.0f);
            icons->AddText(ImVec2(ir.x0 + 8.0f, ir.y0 + 4.0f), colour(1, 1, 1, 1), bar.name.c_str());
            continue;
        }
        float labels = ImGui::CalcTextSize(bar.name.c_str()).x + 2.0f * fp;
        for (const Variable& v : bar.variables)
            labels = std::max(labels, ImGui::CalcTextSize(v.label.c_str()).x);
        const float labelWidth = labels + style.WindowPadding.x + style.ItemSpacing.x;
        const float barWidth = std::min(labelWidth + 6.0f * fp + style.WindowPadding.x,
                                        std::max(120.0f, width_ - 2.0f * kMargin));
        // Only a bar opened since the last frame gets a position; otherwise ImGui keeps the place
        // the user dragged it to.
        const bool appearing =
            std::find(openRequests_.begin(), openRequests_.end(), bar.name) != openRequests_.end();
        ImGui::SetNextWindowSize(ImVec2(barWidth, 0.0f), ImGuiCond_Always);
        if (appearing) {
            const float rowHeight = fp + 2.0f * style.FramePadding.y + style.ItemSpacing.y;
            // The real height is not known yet, so one row per variable plus one for the title
            // stands in: at 13 pixels with ImGui's default spacing, three variables give 4 × 23 +
            // 16 = 108.
            const float estimate = rowHeight * (bar.variables.size() + 1) + 2.0f * style.WindowPadding.y;
            const ImVec2 at = placeBar(barWidth, estimate);
            ImGui::SetNextWindowPos(at, ImGuiCond_Always);
        }
        ImGui::SetNextWindowBgAlpha(0.6f + 0.4f * a);
        // Three colours are pushed here and popped together after End(); the two counts have to
        // match.
        ImGui::PushStyleColor(ImGuiCol_WindowBg,
                              ImVec4(0.08f + 0.2f * r, 0.08f + 0.2f * g, 0.08f + 0.2f * b, 1));
        ImGui::PushStyleColor(ImGuiCol_TitleBg,
                              ImVec4(0.15f + 0.5f * r, 0.15f + 0.5f * g, 0.15f + 0.5f * b, 1));
        ImGui::PushStyleColor(ImGuiCol_TitleBgActive,
                              ImVec4(0.2f + 0.6f * r, 0.2f + 0.6f * g, 0.2f + 0.6f * b, 1));
        bool keepOpen = true;
        const std::string title = bar.name + "##bar";
        ImGui::Begin(title.c_str(), &keepOpen,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
        // follow the window size: never leave a bar outside the view
        ImVec2 pos = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        // The height counts for at most two font sizes, so a tall bar may hang over the lower edge
        // while its title stays within reach.
        const ImVec2 clamped(std::clamp(pos.x, 0.0f, std::max(0.0f, width_ - size.x)),
                             std::clamp(pos.y, 0.0f, std::max(0.0f, height_ - std::min(size.y, fp * 2.0f))));
        if (clamped.x != pos.x || clamped.y != pos.y) ImGui::SetWindowPos(clamped);
        pos = clamped;
        variableRects_[i].assign(bar.variables.size(), Rect{});
        for (std::size_t j = 0; j < bar.variables.size(); ++j) {
            Variable& v = bar.variables[j];
            // Every value widget is called "##v", so the index is what keeps their ImGui
            // identities apart.
            ImGui::PushID(static_cast<int>(j));
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(v.label.c_str());
            bool hovered = ImGui::IsItemHovered();
            ImGui::SameLine(labelWidth);
            ImGui::SetNextItemWidth(-1.0f);
            ImGui::BeginDisabled(v.readOnly);
            if (v.type == VarType::Float) {
                float* target = static_cast<float*>(v.target);
                // Editing works on a copy, so the target changes only after an actual edit and
                // then through constrain().
                float value = *target;
                const VarOptions& o = v.options;
                char format[16];
                // Builds the display format: 2 decimals give "%.2f".
                std::snprintf(format, sizeof format, "%%.%df", decimalsFor(o));
                // DragFloat takes this as the change per pixel of drag, so one pixel is about one
                // step.
                const float speed = o.hasStep ? o.step : 0.01f;
                // no keyboard reaches the bars, so typed entry (double click) is off
                const float lo = o.hasMin ? o.min : -FLT_MAX, hi = o.hasMax ? o.max : FLT_MAX;
                if (ImGui::DragFloat("##v", &value, speed, lo, hi, format,
                                     ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput) &&
                    !v.readOnly)
                    *target = v.constrain(value);
            } else {
                bool* target = static_cast<bool*>(v.target);
                bool value = *target;
                if (ImGui::Checkbox("##v", &value) && !v.readOnly) *target = value;
            }
            ImGui::EndDisabled();
            // ImGui reports the rectangle of the last item, so this has to stay directly after the
            // value widget.
            const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
            variableRects_[i][j] = Rect{mn.x, mn.y, mx.x, mx.y};
            // Help shows over the label or the value; disabled widgets report no hovering without
            // the flag, which would hide it for read-only variables.
            hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
            if (hovered && !v.options.help.empty()) ImGui::SetTooltip("%s", v.options.help.c_str());
            ImGui::PopID();
        }
        const ImVec2 finalSize = ImGui::GetWindowSize();
        barRects_[i] = Rect{pos.x, pos.y, pos.x + finalSize.x, pos.y + finalSize.y};
        ImGui::End();
        ImGui::PopStyleColor(3);
        if (!keepOpen) bar.iconified = true;  // the close button iconifies
    }
    // Cleared after one frame, so the position is set once and the bar can be dragged from then
    // on.
    openRequests_.clear();
    // A bar closed in this frame gets its icon rectangle now, in time for hit tests before the
    // next draw.
    layoutIcons();
}

void TweakBars::draw() {
    if (!context_) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    // The font can only be exchanged between frames, as ImGui locks the atlas while one is open.
    if (fontDirty_) {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        rebuildFont();
        createFontTexture();
    }
    const double now = nowSeconds();
    // The first draw has no predecessor to measure from and assumes a sixtieth of a second.
    const float dt = lastDraw_ > 0.0 ? static_cast<float>(now - lastDraw_) : 1.0f / 60.0f;
    lastDraw_ = now;
    // At least one state is needed, since the final frame below reads the last entry.
    if (pending_.empty()) pending_.push_back({pointer_.x, pointer_.y, pointer_.down && !swallowPress_});
    // a newly opened bar is measured in a hidden first frame: run it now so it shows at once
    if (!openRequests_.empty()) {
        buildFrame(pending_.front(), 1e-3f);
        ImGui::EndFrame();
    }
    // one ImGui frame per button change since the last draw, so quick clicks are not lost
    for (std::size_t k = 0; k + 1 < pending_.size(); ++k) {
        buildFrame(pending_[k], 1e-3f);
        // Ends the frame without rendering: the input takes effect, but its picture is dropped.
        ImGui::EndFrame();
    }
    // The newest state gets the real elapsed time and is the only frame that reaches the screen.
    buildFrame(pending_.back(), dt);
    pending_.clear();
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous == context_ ? context_ : previous);
}

}  // namespace tsr::tweakbar
