// Overlay rules without GL: the tool menu's clamp, delay, sectors and size strip; the message box;
// the resize rule and the captured pointer; tweak bar definition strings.
#include "overlay/Overlay.h"
#include "overlay/ToolMenu.h"
#include "overlay/tweakbar/TweakBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace tsr::test {
namespace {

// Checks the overlay's rules by handing in time steps and pointer positions and reading back the
// public state, so results depend on numbers and not on a clock. Lengths are overlay units in a
// view 100 high, with y up, except in the tweak bar tests, which use window pixels with y down. A
// menu has to be opened before it is hovered, and pointer positions are derived from its centre
// after opening, because opening may move that centre. Each test builds its own objects; what
// outlives them is the static Overlay::wobbleAngle and the log file in the working directory.
constexpr float kPi = std::numbers::pi_v<float>;

// Polar position about the menu's current centre, counter-clockwise from +x. Call it after openAt:
// a point computed earlier would refer to the centre before the clamp.
Vector3 at(const ToolMenu& m, float angle, float distance) {
    return Vector3(m.centre.x() + distance * std::cos(angle), m.centre.y() + distance * std::sin(angle),
                   0.0f);
}

// Reads the whole log from the working directory. A file that cannot be opened gives an empty
// string, so a search in it finds nothing.
std::string logText() {
    std::ifstream in("logfile.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ToolMenu, ItemsAreQuartersWithIconsUpLeftDownRight) {
    ToolMenu m;
    // Offsets of the icon centres from the menu centre, in item order. Item 0 spans 45 to 135
    // degrees, so its middle is 90 degrees and its icon lies 7.5 units straight up; each next item
    // is a quarter turn further.
    const float expected[4][2] = {{0, 7.5f}, {-7.5f, 0}, {0, -7.5f}, {7.5f, 0}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(m.items[j].startAngle, kPi / 4 + j * kPi / 2, 1e-6f);
        EXPECT_NEAR(m.items[j].endAngle - m.items[j].startAngle, kPi / 2, 1e-6f);
        // Corners 0 and 2 are opposite, so their midpoint is the icon's centre.
        const Vector3 centre = (m.items[j].corners[0] + m.items[j].corners[2]) * 0.5f;
        EXPECT_NEAR(centre.x(), expected[j][0], 1e-4f) << j;
        EXPECT_NEAR(centre.y(), expected[j][1], 1e-4f) << j;
        EXPECT_NEAR(m.items[j].corners[2].x() - m.items[j].corners[0].x(), 10.0f, 1e-5f);
    }
}

// The centre stays 1.4 radii (17.5) inside the bounds, whatever corner the pointer is in.
TEST(ToolMenu, OpeningClampsTheCentreAndResetsTheChoice) {
    struct Case {
        // With a radius of 12.5 the upper limits are 177 - 17.5 = 159.5 across and 100 - 17.5 =
        // 82.5 up. The row (90, 50) is already inside and must not move; the last row starts
        // outside the view on both axes.
        float px, py, cx, cy;
    } cases[] = {{0, 0, 17.5f, 17.5f},    {177, 100, 159.5f, 82.5f}, {2, 99, 17.5f, 82.5f},
                 {176, 1, 159.5f, 17.5f}, {90, 50, 90, 50},          {-40, 500, 17.5f, 82.5f}};
    for (const Case& c : cases) {
        ToolMenu m;
        // Has to be set before openAt, which clamps against it. The height keeps its default of
        // 100.
        m.boundsWidth = 177;  // a 16:9 view
        // Values left as if from an earlier use, so that the resets to 3 and -1 below are visible.
        m.burChoice = 6;
        m.selected = 2;
        m.openAt(Vector3(c.px, c.py, 5.0f));
        EXPECT_TRUE(m.open);
        EXPECT_FLOAT_EQ(m.centre.x(), c.cx) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(m.centre.y(), c.cy) << c.px << "," << c.py;
        EXPECT_FLOAT_EQ(m.centre.z(), 0.0f);
        EXPECT_EQ(m.burChoice, 3);
        EXPECT_EQ(m.selected, -1);
        m.openAt(Vector3(50, 50, 0));  // already open: stays where it is
        EXPECT_FLOAT_EQ(m.centre.x(), c.cx);
    }
}

TEST(ToolMenu, IgnoresThePointerForHalfASecond) {
    ToolMenu m;
    m.openAt(Vector3(50, 50, 0));
    const Vector3 overSuction = at(m, kPi, 6.0f);
    // The delay has to be exceeded, not just reached: the sum is 0.5 here, and the 0.01 s that
    // follows makes the first selection.
    for (int i = 0; i < 5; ++i) m.hover(0.1f, overSuction);  // exactly 0.5 s: still ignored
    EXPECT_EQ(m.selected, -1);
    m.hover(0.01f, overSuction);
    EXPECT_EQ(m.selected, ToolMenu::kSuction);
    // 0.51 s have been passed in, yet openTime reads 0.5: it stops counting at the delay.
    EXPECT_FLOAT_EQ(m.openTime, 0.5f);
    m.close();
    EXPECT_FALSE(m.open);
    EXPECT_EQ(m.selected, -1);
    EXPECT_FLOAT_EQ(m.openTime, 0.0f);
    m.hover(1.0f, overSuction);  // closed: nothing happens
    EXPECT_EQ(m.selected, -1);
    // reopening starts the delay again
    m.openAt(Vector3(50, 50, 0));
    // 0.4 s is below the delay on its own. Had close() kept the old 0.5 s, this step would select
    // at once.
    m.hover(0.4f, overSuction);
    EXPECT_EQ(m.selected, -1);
}

// A sector excludes its start angle and includes its end: exactly 45 degrees selects nothing,
// exactly 135 still gives item 0. Angles are taken from 0 up to a full turn, so -0.1 counts as
// about 6.18 and falls in item 3, which starts at 5.50. Item 3's end lies past the full turn, and
// angles from 0 to 45 degrees therefore match no item.
TEST(ToolMenu, SectorTable) {
    struct Case {
        float angle, distance;
        int item;
    } cases[] = {
        {0.0f, 10, -1},
        {0.5f, 10, -1},
        {kPi / 4, 10, -1},
        {kPi / 4 + 0.01f, 10, 0},
        {kPi / 2, 10, 0},
        {3 * kPi / 4, 10, 0},
        {3 * kPi / 4 + 0.01f, 10, 1},
        {kPi, 10, 1},
        {5 * kPi / 4 + 0.01f, 10, 2},
        {3 * kPi / 2, 10, 2},
        {7 * kPi / 4 + 0.01f, 10, 3},
        {-0.1f, 10, 3},
        {kPi / 2, 24.9f, 0},
        {kPi, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " distance " << c.distance);
        ToolMenu m;
        m.openAt(Vector3(50, 50, 0));
        // One step of 0.6 s passes the delay and selects within the same call. The fresh menu per
        // row keeps a selection from carrying over to the next.
        m.hover(0.6f, at(m, c.angle, c.distance));
        EXPECT_EQ(m.selected, c.item);
    }
    // beyond two radii the selection is kept; the pointer on the centre selects nothing
    ToolMenu m;
    m.openAt(Vector3(50, 50, 0));
    m.hover(0.6f, at(m, kPi, 10));
    // Straight down would be item 2, but 25.1 is past the limit of 2 x 12.5 = 25, so item 1 stays.
    m.hover(0.1f, at(m, 3 * kPi / 2, 25.1f));
    EXPECT_EQ(m.selected, 1);
    m.hover(0.1f, m.centre);
    EXPECT_EQ(m.selected, -1);
    // leaving a sector for the wedge no sector covers drops the stale selection
    m.hover(0.1f, at(m, kPi / 2, 10));
    EXPECT_EQ(m.selected, 0);
    m.hover(0.1f, at(m, 0.3f, 10));
    EXPECT_EQ(m.selected, -1);
}

// Strip buttons b = s / 4 wide from g = b − s: below is size 0, then one size per b, above 7.
TEST(ToolMenu, StripBoundariesForEverySize) {
    ToolMenu m;
    // x is relative to the menu centre. With s the strip scale, the boundaries run from -0.75 s to
    // +0.75 s in steps of 0.25 s, which makes six inner sizes and two open ends.
    const float b = 0.25f * m.stripScale, start = b - m.stripScale;
    EXPECT_EQ(m.stripChoice(-100.0f), 0);
    EXPECT_EQ(m.stripChoice(start - 0.001f), 0);
    for (int i = 1; i <= 6; ++i) {
        SCOPED_TRACE(i);
        // Probes just inside both ends of each button, so a boundary shifted by more than 0.001
        // fails.
        EXPECT_EQ(m.stripChoice(start + (i - 1) * b + 0.001f), i);
        EXPECT_EQ(m.stripChoice(start + i * b - 0.001f), i);
    }
    EXPECT_EQ(m.stripChoice(start + 6 * b + 0.001f), 7);
    EXPECT_EQ(m.stripChoice(100.0f), 7);

    // hovering a bur kind sets the choice from the pointer's x; over the icon itself it is 3
    m.openAt(Vector3(50, 50, 0));
    // Offset 0 is the boundary start + 3b between sizes 3 and 4, and it counts as 3.
    m.hover(0.6f, at(m, kPi / 2, 7.5f));
    EXPECT_EQ(m.selected, ToolMenu::kSharpBur);
    EXPECT_EQ(m.burChoice, 3);
    m.hover(0.1f, Vector3(m.centre.x() + start + 6 * b + 0.1f, m.centre.y() + 12.0f, 0));
    EXPECT_EQ(m.selected, ToolMenu::kSharpBur);
    EXPECT_EQ(m.burChoice, 7);
    m.hover(0.1f, Vector3(m.centre.x() + start + 0.5f * b, m.centre.y() - 14.0f, 0));
    EXPECT_EQ(m.selected, ToolMenu::kDiamondBur);
    EXPECT_EQ(m.burChoice, 1);
    m.hover(0.1f, Vector3(m.centre.x() - 10.0f, m.centre.y(), 0));  // suction leaves the choice
    EXPECT_EQ(m.selected, ToolMenu::kSuction);
    EXPECT_EQ(m.burChoice, 1);
    // the strip rows sit above the sharp bur and below the diamond bur
    EXPECT_FLOAT_EQ(m.stripButtonOrigin(ToolMenu::kSharpBur, 0).y(), 1.1f * 12.5f);
    // The origin is a button's lower edge. The sharp bur's row starts 13.75 above the centre; the
    // diamond bur's row is lowered by a further b so that its top edge lies 13.75 below.
    EXPECT_FLOAT_EQ(m.stripButtonOrigin(ToolMenu::kDiamondBur, 0).y(), -1.1f * 12.5f - b);
    EXPECT_FLOAT_EQ(m.stripButtonOrigin(ToolMenu::kSharpBur, 0).x(), -m.stripScale - 0.5f * b);
    // Drawn buttons 6 and 7 are 1.125b apart, a gap of b / 8, while the boundaries in stripChoice
    // are b apart. Changing one spacing does not change the other.
    EXPECT_FLOAT_EQ(m.stripButtonOrigin(ToolMenu::kSharpBur, 7).x() - m.stripButtonOrigin(0, 6).x(),
                    1.125f * b);
}

TEST(OverlayMessage, SecondMessageWithinTheHoldIsRejected) {
    Overlay o;
    EXPECT_FLOAT_EQ(o.messageTimer(), 2.0f);  // the first warning shows at once
    EXPECT_TRUE(o.showMessage("Dura touched"));
    EXPECT_FALSE(o.showMessage("Sinus touched"));
    EXPECT_EQ(o.message, "Dura touched");
    // Accepting a message restarts the timer, and 14 steps bring it to 1.4 s, still short of the
    // 1.5 s hold. The refusal that follows must not restart it, or one more step would not be
    // enough for the next message.
    for (int i = 0; i < 14; ++i) o.advanceMessage(0.1f);
    EXPECT_FALSE(o.showMessage("Sinus touched"));
    EXPECT_EQ(o.message, "Dura touched");
    o.advanceMessage(0.1f);
    EXPECT_TRUE(o.showMessage("Sinus touched"));
    EXPECT_EQ(o.message, "Sinus touched");
}

TEST(OverlayMessage, AlphaRampWobbleAndDisappearance) {
    Overlay o;
    EXPECT_FALSE(o.advanceMessage(0.0f));  // nothing shown before the first message
    ASSERT_TRUE(o.showMessage("x"));
    // The steps bring the timer to 0, 1, 1.25, 1.45 and 1.55 s. Alpha is 0.5 until 1 s, then the
    // time left to 1.5 s: at 1.25 s it is 0.25, at 1.45 s it is 0.05, and past 1.5 s it stays 0.
    struct Step {
        float dt, alpha;
        bool shown;
    } steps[] = {{0.0f, 0.5f, true},
                 {1.0f, 0.5f, true},
                 {0.25f, 0.25f, true},
                 {0.2f, 0.05f, true},
                 {0.1f, 0.0f, false}};
    // The angle is static and keeps what earlier overlays added, so it is zeroed before it is
    // compared.
    Overlay::wobbleAngle = 0.0f;
    float angle = 0.0f;
    for (const Step& s : steps) {
        EXPECT_EQ(o.advanceMessage(s.dt), s.shown) << o.messageTimer();
        EXPECT_NEAR(o.messageAlpha(), s.alpha, 1e-5f) << o.messageTimer();
        // The wobble advances by 3.5 rad per second only while the box shows. The last step hides
        // the box and leaves the angle at 3.5 x 1.45 = 5.075.
        if (s.shown) angle += 3.5f * s.dt;
        EXPECT_NEAR(Overlay::wobbleAngle, angle, 1e-5f);
    }
    Overlay::wobbleAngle = 0.0f;
    const Overlay::BoxRect box = o.messageBox();
    EXPECT_FLOAT_EQ(box.left, 26.5f);
    EXPECT_FLOAT_EQ(box.right, 86.5f);
    EXPECT_FLOAT_EQ(box.bottom, 65.0f);
    EXPECT_FLOAT_EQ(box.top, 82.0f);
    // A quarter turn moves the left edge from 26.5 to 24 and the bottom from 65 to 65.35, as a
    // cosine of 2.5 across and a sine of 0.35 upwards would.
    Overlay::wobbleAngle = kPi / 2;
    EXPECT_NEAR(o.messageBox().left, 24.0f, 1e-5f);
    EXPECT_NEAR(o.messageBox().bottom, 65.35f, 1e-5f);
}

TEST(Overlay, ResizeAndCapturedPointer) {
    Overlay o;
    o.resize(1280, 720);
    EXPECT_EQ(o.pixelWidth, 1280);
    EXPECT_NEAR(o.W, 177.7778f, 1e-3f);
    EXPECT_FLOAT_EQ(o.H, 100.0f);
    // The menu's bounds are whole units: 177.78 is cut to 177, not rounded up.
    EXPECT_EQ(o.menu.boundsWidth, 177);
    EXPECT_EQ(o.menu.boundsHeight, 100);
    // At height zero the aspect ratio has no value, so the call must change nothing.
    o.resize(0, 0);  // a collapsed widget keeps the last size
    EXPECT_EQ(o.pixelWidth, 1280);

    // widget at (100, 50) on screen, 1280 x 720; the pointer a quarter in and a quarter down
    o.trackCapturedPointerStep(0.1f, 1280, 720, 100 + 320, 50 + 180, 100, 50, false);
    EXPECT_TRUE(o.pointerInside);
    EXPECT_NEAR(o.pointer[0], 0.25f * o.W, 1e-4f);
    // Screen y runs down and overlay y runs up: 180 of 720 pixels from the top is a quarter down,
    // hence 100 - 25 = 75.
    EXPECT_NEAR(o.pointer[1], 75.0f, 1e-4f);
    EXPECT_FALSE(o.barTookPointer);
    // The pointer's x equals the widget's left edge; a local position of 0 already counts as
    // outside.
    o.trackCapturedPointerStep(0.1f, 1280, 720, 100, 50 + 180, 100, 50, false);  // on the edge
    EXPECT_FALSE(o.pointerInside);

    // the view opens the menu at the pointer; hovering runs on the captured pointer's ticks
    o.trackCapturedPointerStep(0.1f, 1280, 720, 100 + 640, 50 + 360, 100, 50, false);
    // Opens at the pointer stored by the last tracking step, so that step has to come first.
    o.openMenu();
    EXPECT_NEAR(o.menu.centre.x(), o.W / 2, 1e-3f);
    // 80 pixels left is 80 x 100 / 720 = 11.1 units, inside the left sector and the reach of 25.
    // The same call moves the pointer and gives the menu its 0.6 s.
    o.trackCapturedPointerStep(0.6f, 1280, 720, 100 + 640 - 80, 50 + 360, 100, 50, false);
    EXPECT_EQ(o.menu.selected, ToolMenu::kSuction);
    o.closeMenu();
    EXPECT_FALSE(o.menu.open);
}

// Without a GL context the bars cannot start: the caller gets the reason and ends the program.
TEST(Overlay, StartWithoutContextReportsTheReason) {
    Overlay o;
    std::string error;
    // Relies on no GL context being current on this thread.
    EXPECT_FALSE(o.start(&error));
    EXPECT_EQ(error, "no current OpenGL context");
    EXPECT_FALSE(o.started());
    EXPECT_EQ(o.startError(), error);
    EXPECT_FALSE(o.bars.initialized());
}

TEST(TweakBarDefinitions, VariableOptions) {
    using tweakbar::parseVarOptions;
    tweakbar::VarOptions o;
    ASSERT_TRUE(parseVarOptions(" min= 0.9 max= 1.0 step=0.0001 help='speed reduction.' ", o));
    EXPECT_TRUE(o.hasMin && o.hasMax && o.hasStep);
    EXPECT_FLOAT_EQ(o.min, 0.9f);
    EXPECT_FLOAT_EQ(o.max, 1.0f);
    EXPECT_FLOAT_EQ(o.step, 0.0001f);
    EXPECT_EQ(o.help, "speed reduction.");
    // The same object is parsed into again on purpose: a successful parse replaces all options
    // instead of merging, so the earlier help text is gone, and the next parse clears the limits
    // as well.
    ASSERT_TRUE(parseVarOptions(" min= 1.0 max= 50.0 step=0.1  ", o));
    EXPECT_TRUE(o.help.empty());
    ASSERT_TRUE(parseVarOptions(" help='Toggle stereo.' ", o));
    EXPECT_FALSE(o.hasMin || o.hasMax || o.hasStep);
    ASSERT_TRUE(parseVarOptions("", o));

    // Rejected are values that are not finite numbers or have trailing characters, a minimum above
    // the maximum, steps of zero or less, unknown or missing keys, missing values and unclosed
    // quotes.
    const char* malformed[] = {" min=abc ", " min=1 max=0 ", " step=0 ",   " step=-1 ",  " help='open ",
                               " min= ",    " max=inf ",     " min=nan ",  " colour=3 ", " min ",
                               " =3 ",      " min=1.0x ",    " help=\"x ", " 'quoted' "};
    for (const char* text : malformed) {
        tweakbar::VarOptions untouched;
        // A marker that has to survive: a failed parse leaves the caller's options as they were.
        untouched.help = "kept";
        std::string error;
        EXPECT_FALSE(parseVarOptions(text, untouched, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(untouched.help, "kept") << text;
    }
}

// Finite values are held to the bounds and rounded to the nearest step: 0.7504 is 750.4 steps and
// becomes 0.750, 0.7506 becomes 0.751. NaN and infinity both give the minimum, so infinity is not
// treated as a value above the maximum.
TEST(TweakBarDefinitions, ConstrainKeepsBoundsAndSteps) {
    tweakbar::Variable v;
    ASSERT_TRUE(tweakbar::parseVarOptions(" min=0.5 max=1.0 step=0.001 ", v.options));
    struct Case {
        float in, out;
    } cases[] = {{0.2f, 0.5f},      {1.7f, 1.0f}, {0.7504f, 0.750f},
                 {0.7506f, 0.751f}, {NAN, 0.5f},  {INFINITY, 0.5f}};
    for (const Case& c : cases) EXPECT_NEAR(v.constrain(c.in), c.out, 1e-6f) << c.in;
    // Default options carry no bounds and no step, so the value passes through.
    tweakbar::Variable free;
    EXPECT_FLOAT_EQ(free.constrain(123.456f), 123.456f);
}

TEST(TweakBarDefinitions, GlobalBarAndIconifyDefinitions) {
    tweakbar::TweakBars bars;  // data only: no GL needed
    float value = 0.5f;
    bars.addFloat("Haptics", "Damping factor", &value, false, " min=0.5 max=1.0 step=0.001 help='x' ");
    // Uses the bar that the first addFloat created. A bad definition costs the variable its
    // limits, not its place in the bar, and the log names it.
    bars.addFloat("Haptics", "Broken", &value, false, " min=zero ");
    EXPECT_NE(logText().find("tweak bar: ignored definition of Broken"), std::string::npos);
    ASSERT_EQ(bars.bars().size(), 1u);
    EXPECT_FALSE(bars.bars()[0].variables[1].options.hasMin);  // kept, unbounded

    EXPECT_TRUE(bars.define(" GLOBAL fontSize=3 "));
    EXPECT_TRUE(bars.define(" GLOBAL iconPos=tr "));
    EXPECT_TRUE(bars.define(" GLOBAL iconAlign=vertical "));
    EXPECT_FLOAT_EQ(bars.fontScale(), 1.25f);
    EXPECT_EQ(bars.iconCorner(), tweakbar::IconCorner::TopRight);
    EXPECT_TRUE(bars.iconsVertical());

    EXPECT_TRUE(bars.define(" Haptics='20 0 0 255' "));
    const auto argb = bars.bars()[0].argb;
    EXPECT_EQ(argb[0], 20);
    EXPECT_EQ(argb[3], 255);
    EXPECT_TRUE(bars.bars()[0].iconified);  // bars start iconified
    // Cleared by hand, since a bar that starts iconified would hide whether the command works.
    bars.findBar("Haptics")->iconified = false;
    EXPECT_TRUE(bars.define(" Haptics iconify "));
    EXPECT_TRUE(bars.bars()[0].iconified);

    // bars that do not exist: no effect, no bar created
    EXPECT_FALSE(bars.define(" Mesh iconify "));
    EXPECT_FALSE(bars.define(" Sound iconify "));
    EXPECT_EQ(bars.bars().size(), 1u);

    const char* malformed[] = {" GLOBAL fontSize=9 ",
                               " GLOBAL nonsense=1 ",
                               " Haptics='20 0 0' x ",
                               " Haptics='300 0 0 0' ",
                               " Haptics='a b c d' ",
                               " Haptics frobnicate ",
                               "   ",
                               " Haptics='20 0 0 255 "};
    for (const char* text : malformed) EXPECT_FALSE(bars.define(text)) << text;
    // The rejected size 9 and colour 300 must leave the earlier settings in place.
    EXPECT_FLOAT_EQ(bars.fontScale(), 1.25f);
    EXPECT_EQ(bars.bars()[0].argb[0], 20);
}

// Icons of iconified bars stack down the top-right corner and follow the window size.
TEST(TweakBarDefinitions, IconsFollowTheWindow) {
    tweakbar::TweakBars bars;
    bars.addBar("Haptics");
    bars.addBar("Stereo");
    bars.define(" GLOBAL iconPos=tr ");
    bars.define(" GLOBAL iconAlign=vertical ");
    // Icon positions are computed from the window size, so it is set before a rectangle is asked
    // for.
    bars.windowSize(800, 600);
    const tweakbar::Rect h = bars.iconRect("Haptics"), s = bars.iconRect("Stereo");
    EXPECT_NEAR(h.x1, 800.0f, 10.0f);
    EXPECT_LT(h.y0, 10.0f);
    // The second icon starts at or below the first one's lower edge, in the same column, so the
    // two never overlap.
    EXPECT_GE(s.y0, h.y1);
    EXPECT_FLOAT_EQ(s.x0, h.x0);
    bars.windowSize(400, 300);
    EXPECT_NEAR(bars.iconRect("Haptics").x1, 400.0f, 10.0f);
    // pointer events: over an icon taken, beside it not
    EXPECT_TRUE(bars.mouseMotion(static_cast<int>(bars.iconRect("Stereo").x0 + 3),
                                 static_cast<int>(bars.iconRect("Stereo").y0 + 3)));
    // (200, 150) is the middle of the 400 x 300 window, away from the icon column. False means
    // that the bars did not take the event, for motion, press and release alike.
    EXPECT_FALSE(bars.mouseMotion(200, 150));
    EXPECT_FALSE(bars.mouseButton(true, 200, 150));
    EXPECT_FALSE(bars.mouseButton(false, 200, 150));
}

}  // namespace
}  // namespace tsr::test
