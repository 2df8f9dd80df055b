/*
 * Writes an assessment as one HTML string, appending section after section to a single stream,
 * from the score and the tables to charts, pictures and notes. The chart and expert sections
 * appear only when a recording or a reference is present; the tables show a dash or a remark in
 * place of missing recording values. A chart draws into SVG text and a pixel image at the same
 * time, and that image is embedded as base64 PNG like the pictures. Names, paths and notes pass
 * through escape on their way into the markup.
 */
#include "assessment/Html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tsr::assessment {
namespace {

// Works in one pass over the input, so the ampersands it produces are not escaped again. The
// double quote is covered because the result also lands inside double-quoted attributes such as
// alt.
std::string escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Formats with a fixed number of decimals, so 2.34 gives 2.3 by default. The dash for infinity and
// NaN is an HTML entity: a value that may be non-finite must not go through escape afterwards, or
// the entity's text would show.
std::string num(double v, int digits = 1) {
    if (!std::isfinite(v)) return "&ndash;";
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

const char* statusColour(Status s) {
    switch (s) {
        case Status::Intact:
            return "#2e7d32";
        case Status::Thinned:
            return "#7c8a18";
        case Status::Skeletonised:
            return "#d98b00";
        case Status::Exposed:
            return "#c62828";
        case Status::Violated:
            return "#6a0d0d";
    }
    // Grey covers a value outside the listed states.
    return "#555555";
}

// The seven characters and the terminator fill the buffer exactly: {30, 80, 160} gives #1e50a0.
std::string hex(const std::array<std::uint8_t, 3>& c) {
    char b[8];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c[0], c[1], c[2]);
    return b;
}

// Embeds the encoded bytes in the src attribute, so the page needs no picture file beside it. A
// width of 0 leaves the attribute out and the picture keeps its pixel size.
std::string pngTag(const Image& image, const std::string& alt, int width = 0) {
    std::string tag =
        "<img src=\"data:image/png;base64," + base64(encodePng(image)) + "\" alt=\"" + escape(alt) + "\"";
    if (width > 0) tag += " width=\"" + std::to_string(width) + "\"";
    return tag + ">";
}

// ---- charts: the same drawing as SVG and as a PNG twin
struct Chart {
    // Size and margins in pixels, shared by both drawings. They leave a plot area of 654 by 172
    // pixels, with the left and bottom margins wider to hold the tick labels and axis titles.
    int w = 720, h = 220, left = 52, right = 14, top = 14, bottom = 34;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    std::ostringstream svg;
    Image png;
    // The lower limit on both ranges keeps px and py from dividing by zero and axes from taking
    // the logarithm of zero. The image size repeats w and h and must change with them, or the two
    // drawings drift apart.
    Chart(double xMax, double yMax) : x1(std::max(xMax, 1e-3)), y1(std::max(yMax, 1e-3)), png(720, 220) {
        svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
            << "\" viewBox=\"0 0 " << w << ' ' << h << "\">";
        rect(0, 0, double(w), double(h), {255, 255, 255});
    }
    double px(double x) const { return left + (x - x0) / (x1 - x0) * double(w - left - right); }
    // Pixel rows grow downwards, so the value is subtracted from the bottom edge: on a 0 to 10
    // axis, 0 lands at 186, 2 at 151.6 and 10 at 14.
    double py(double y) const { return double(h - bottom) - (y - y0) / (y1 - y0) * double(h - top - bottom); }
    // Expects the upper left corner first. As py falls with rising values, callers pass the larger
    // value for ya; the other way round the SVG height turns negative and the pixel loop does
    // nothing.
    void rect(double xa, double ya, double xb, double yb, std::array<std::uint8_t, 3> c) {
        svg << "<rect x=\"" << num(xa) << "\" y=\"" << num(ya) << "\" width=\"" << num(xb - xa)
            << "\" height=\"" << num(yb - ya) << "\" fill=\"" << hex(c) << "\"/>";
        // Rounding outwards fills partly covered pixels whole. Bands that meet at 151.6 both claim
        // row 151, and the one drawn later keeps it.
        for (int y = int(std::floor(ya)); y < int(std::ceil(yb)); ++y)
            for (int x = int(std::floor(xa)); x < int(std::ceil(xb)); ++x) png.set(x, y, c[0], c[1], c[2]);
    }
    void line(double xa, double ya, double xb, double yb, std::array<std::uint8_t, 3> c, double width = 1.5) {
        svg << "<line x1=\"" << num(xa) << "\" y1=\"" << num(ya) << "\" x2=\"" << num(xb) << "\" y2=\""
            << num(yb) << "\" stroke=\"" << hex(c) << "\" stroke-width=\"" << num(width) << "\"/>";
        // One step more than the longer extent keeps neighbouring samples less than a pixel apart
        // on both axes, so the line has no gaps. It also makes steps at least 1 when both ends
        // coincide, which the division below needs.
        const int steps = int(std::max(std::fabs(xb - xa), std::fabs(yb - ya))) + 1;
        // The image knows two widths: a single pixel, or a block of 3 by 3 for strokes above 1.6,
        // such as the 1.8 of the curves.
        const int r = width > 1.6 ? 1 : 0;
        for (int k = 0; k <= steps; ++k) {
            const double t = double(k) / steps;
            const int x = int(std::lround(xa + t * (xb - xa))), y = int(std::lround(ya + t * (yb - ya)));
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) png.set(x + dx, y + dy, c[0], c[1], c[2]);
        }
    }
    // Goes to the SVG alone, so the PNG twin carries no labels. Escaping happens here, so callers
    // hand over plain text; the anchor is written as it is and must be a valid SVG keyword.
    void text(double x, double y, const std::string& s, const char* anchor = "middle") {
        svg << "<text x=\"" << num(x) << "\" y=\"" << num(y)
            << "\" font-size=\"11\" font-family=\"sans-serif\" "
            << "fill=\"#333333\" text-anchor=\"" << anchor << "\">" << escape(s) << "</text>";
    }
    void axes(const std::string& xLabel, const std::string& yLabel, int yTicks) {
        const std::array<std::uint8_t, 3> grid{225, 225, 225}, ink{90, 90, 90};
        for (int k = 0; k <= yTicks; ++k) {
            const double v = y0 + (y1 - y0) * k / yTicks;
            line(px(x0), py(v), px(x1), py(v), grid, 1);
            text(px(x0) - 6, py(v) + 4, num(v, y1 - y0 < 10 ? 1 : 0), "end");
        }
        // time ticks at a round step: 1, 2 or 5 times a power of ten, about six of them
        const double raw = (x1 - x0) / 6, magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        // For 120 s, raw is 20 and magnitude 10; the ratio 2 selects a step of 20 and ticks from 0
        // to 120. For 360 s the ratio 6 selects 50, and the last tick is 350.
        const double step = raw / magnitude < 1.5   ? magnitude
                            : raw / magnitude < 3.5 ? 2 * magnitude
                                                    : 5 * magnitude;
        // Repeated addition gathers rounding error, and the small allowance keeps a last tick that
        // should fall on the axis end.
        for (double v = x0; v <= x1 + 1e-9; v += step) {
            line(px(v), py(y0), px(v), py(y0) + 4, ink, 1);
            text(px(v), py(y0) + 16, num(v, step < 1 ? 1 : 0));
        }
        line(px(x0), py(y0), px(x1), py(y0), ink, 1);
        line(px(x0), py(y0), px(x0), py(y1), ink, 1);
        text((px(x0) + px(x1)) / 2, double(h) - 4, xLabel);
        svg << "<text x=\"12\" y=\"" << num((py(y0) + py(y1)) / 2)
            << "\" font-size=\"11\" font-family=\"sans-serif\" "
            << "fill=\"#333333\" text-anchor=\"middle\" transform=\"rotate(-90 12 "
            << num((py(y0) + py(y1)) / 2) << ")\">" << escape(yLabel) << "</text>";
    }
    // Closes the SVG element, so it must be the last call on a chart and be made once.
    std::string html(const std::string& alt) {
        svg << "</svg>";
        // browsers draw the SVG and hide the twin; the rich-text browser shows the twin and shrinks the
        // SVG's text to nothing (see the style sheet)
        return "<div class=\"chart\">" + svg.str() + "</div><div class=\"twin\">" + pngTag(png, alt) +
               "</div>";
    }
};

// Plots distance against time on a fixed 0 to 10 mm axis. Larger distances are held at the top
// edge, so the curve stays inside the plot.
std::string distanceChart(const RecordingFacts& r, const Assessment& a) {
    constexpr double kTop = 10.0;
    Chart c(std::max(r.durationS, 0.1), kTop);
    // the distance bands of the live read-out
    c.rect(c.px(0), c.py(kTop), c.px(c.x1), c.py(2), {236, 246, 236});
    c.rect(c.px(0), c.py(2), c.px(c.x1), c.py(1), {253, 243, 222});
    c.rect(c.px(0), c.py(1), c.px(c.x1), c.py(0), {252, 228, 228});
    // Later strokes cover earlier ones in both drawings: the bands come first, then the grid, the
    // curve and finally the violation marks.
    c.axes("time (s)", "bur to nearest structure (mm)", 5);
    bool have = false;
    double lx = 0, ly = 0;
    for (const TimelineSample& s : r.timeline) {
        // A sample without a finite distance breaks the curve. The next finite one only sets a new
        // starting point, so no line bridges the gap.
        if (!std::isfinite(s.distanceMm)) {
            have = false;
            continue;
        }
        const double x = c.px(s.timeS), y = c.py(std::min(double(s.distanceMm), kTop));
        if (have) c.line(lx, ly, x, y, {30, 80, 160}, 1.8);
        lx = x, ly = y, have = true;
    }
    for (const Violation& v : r.violations) {
        c.line(c.px(v.timeS), c.py(kTop), c.px(v.timeS), c.py(0), {200, 0, 0}, 1.5);
    }
    (void)a;
    return c.html(
        "distance from the bur to the nearest critical structure over time; red lines mark violations");
}

std::string removedChart(const RecordingFacts& r) {
    double top = 1.0;
    for (const TimelineSample& s : r.timeline) top = std::max(top, s.removedMm3);
    // Rounds the axis up to a full hundred: 250 becomes 300. The starting value of 1 makes the
    // axis at least 100, even for an empty timeline.
    top = std::ceil(top / 100.0) * 100.0;
    Chart c(std::max(r.durationS, 0.1), top);
    c.axes("time (s)", "bone removed (mm3)", 4);
    // The curve starts at the origin, so the first sample is joined to zero volume at time zero.
    double lx = c.px(0), ly = c.py(0);
    for (const TimelineSample& s : r.timeline) {
        const double x = c.px(s.timeS), y = c.py(s.removedMm3);
        c.line(lx, ly, x, y, {150, 90, 20}, 1.8);
        lx = x, ly = y;
    }
    return c.html("bone removed over time");
}

}  // namespace

std::string htmlReport(const Assessment& a, const HtmlContext& ctx) {
    std::ostringstream o;
    // In browsers the 1px size on svg reaches the labels only by inheritance, so the font-size
    // attribute on each text element wins over it.
    o << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Surgery assessment</title>\n<style>\n"
         "body { font-family: sans-serif; color: #222222; margin: 16px; }\n"
         "h1 { font-size: 20px; } h2 { font-size: 16px; margin-top: 18px; }\n"
         "table { border-collapse: collapse; }\n"
         "td, th { border: 1px solid #bbbbbb; padding: 3px 7px; text-align: left; }\n"
         "th { background-color: #eeeeee; }\n"
         ".score { font-size: 28px; font-weight: bold; }\n"
         ".met { color: #2e7d32; font-weight: bold; } .unmet { color: #c62828; font-weight: bold; }\n"
         ".status { color: #ffffff; font-weight: bold; }\n"
         ".note { color: #666666; font-size: 12px; }\n"
         ".points { white-space: nowrap; }\n"
         "/* Qt's rich text draws no SVG but prints its text: shrink that text to nothing there; browsers\n"
         "   keep the text's own size and hide the PNG twin */\n"
         "svg { font-size: 1px; color: #ffffff; }\n"
         ".twin { display: none; }\n"
         "</style></head><body>\n";
    o << "<h1>Surgery assessment</h1>\n<p class=\"note\">Session " << escape(ctx.sessionPath);
    if (!ctx.recordingPath.empty()) o << " &middot; recording " << escape(ctx.recordingPath);
    if (!ctx.referencePath.empty()) o << " &middot; expert reference " << escape(ctx.referencePath);
    o << " &middot; specimen " << escape(ctx.specimen) << " &middot; data set " << escape(ctx.datasetVersion)
      << "</p>\n";
    o << "<p><span class=\"score\">Score " << num(a.score) << " / 100</span></p>\n";

    o << "<h2>Checklist</h2>\n<table><tr><th>item</th><th>met</th><th>points</th><th>detail</th></tr>\n";
    for (const ChecklistItem& c : a.checklist)
        o << "<tr><td>" << escape(c.item) << "</td><td class=\"" << (c.met ? "met\">yes" : "unmet\">no")
          << "</td><td class=\"points\">" << num(c.points) << " / " << num(c.weight, 0) << "</td><td>"
          << escape(c.detail) << "</td></tr>\n";
    o << "</table>\n";

    o << "<h2>Structures</h2>\n<table><tr><th>structure</th><th>status</th><th>remaining bone (mm)</th>"
         "<th>exposed (mm&sup2;)</th><th>within 1 mm, spinning (s)</th><th>violations (s)</th></tr>\n";
    for (const StructureResult& s : a.structures) {
        std::string times;
        for (double t : s.violationTimesS) times += (times.empty() ? "" : ", ") + num(t);
        // The status colour is written both as a bgcolor attribute and as a style. The cell's text
        // is white, so it would be unreadable on a white page if a renderer ignored the only form
        // given.
        o << "<tr><td><font color=\"" << hex(structureColour(s.label)) << "\">&#9632;</font> "
          << escape(s.name) << "</td><td class=\"status\" bgcolor=\"" << statusColour(s.status)
          << "\" style=\"background-color: " << statusColour(s.status) << "\">" << statusName(s.status)
          << "</td><td>" << (std::isfinite(s.remainingMm) ? num(s.remainingMm, 2) : "no bone removed")
          << "</td><td>" << num(s.exposedMm2, 2) << "</td><td>"
          << (a.recording ? num(s.nearTimeS) : "&ndash;") << "</td><td>"
          << (a.recording ? (times.empty() ? "none" : times) : "&ndash;") << "</td></tr>\n";
    }
    o << "</table>\n";

    o << "<h2>Bone removed</h2>\n<table><tr><th>region</th><th>removed (mm&sup3;)</th><th>of "
         "(mm&sup3;)</th></tr>\n";
    for (const RegionResult& r : a.regions)
        o << "<tr><td>" << regionName(r.region) << "</td><td>" << num(r.removedMm3) << "</td><td>"
          << num(r.totalMm3) << "</td></tr>\n";
    o << "<tr><th>total</th><th>" << num(a.removedMm3) << "</th><th></th></tr></table>\n";

    o << "<h2>Overall</h2>\n<table>\n";
    // Writes key and value without escaping, because values carry markup such as the cubed sign.
    // Free text would have to go through escape before it is passed in.
    const auto row = [&](const std::string& k, const std::string& v) {
        o << "<tr><td>" << k << "</td><td>" << v << "</td></tr>\n";
    };
    row("bone removed", num(a.removedMm3) + " mm&sup3;");
    // Shares are fractions of one, so 0.25 prints as 25.0.
    row("removed bone under remaining bone, seen from lateral", num(100 * a.hiddenFromLateralShare) + " %");
    if (a.recording) {
        const RecordingFacts& r = *a.recording;
        row("surgery time", num(r.durationS) + " s");
        row("drilling time (bur spinning)", num(r.drillingS) + " s");
        row("bur changes", std::to_string(r.burChanges));
        row("warnings shown", std::to_string(r.warnings));
        row("drilling out of sight", num(100 * r.outOfSightShare) + " % of the removed voxels");
    } else {
        row("surgery time, drilling time, bur changes, warnings, drilling out of sight",
            "need the recording");
    }
    o << "</table>\n";

    if (a.reference) {
        const ReferenceComparison& c = *a.reference;
        o << "<h2>Against the expert</h2>\n<table><tr><th></th><th>within 2 mm of a structure (mm&sup3;)</th>"
             "<th>elsewhere (mm&sup3;)</th><th>total (mm&sup3;)</th></tr>\n"
          << "<tr><td>over-drilled</td><td>" << num(c.overNearMm3) << "</td><td>" << num(c.overElsewhereMm3)
          << "</td><td>" << num(c.overMm3) << "</td></tr>\n<tr><td>under-drilled</td><td>"
          << num(c.underNearMm3) << "</td><td>" << num(c.underElsewhereMm3) << "</td><td>" << num(c.underMm3)
          << "</td></tr>\n</table>\n"
          << "<p>Dice overlap of the removed bone: <b>" << num(c.dice, 3) << "</b> (the expert removed "
          << num(c.referenceRemovedMm3) << " mm&sup3;)</p>\n";
    }

    if (a.recording) {
        o << "<h2>Distance from the bur to the nearest critical structure</h2>\n"
          << "<p class=\"note\">Green over 2 mm, amber 1&ndash;2 mm, red under 1 mm; red lines: the spinning "
             "bur "
             "touched a structure. 0&ndash;10 mm over 0&ndash;"
          << num(a.recording->durationS) << " s.</p>\n"
          << distanceChart(*a.recording, a) << "\n";
        // The note states the true maximum, while the chart's axis ends at the next full hundred.
        // The twin has no tick labels, so there the range is read from this note.
        double most = 0;
        for (const TimelineSample& s : a.recording->timeline) most = std::max(most, s.removedMm3);
        o << "<h2>Bone removed over time</h2>\n<p class=\"note\">0&ndash;" << num(most)
          << " mm&sup3; over 0&ndash;" << num(a.recording->durationS) << " s.</p>\n"
          << removedChart(*a.recording) << "\n";
    }

    o << "<h2>The cavity</h2>\n<p class=\"note\">Remaining bone translucent, the cavity's walls orange; bar: "
         "10 mm.</p>\n"
         "<table><tr>";
    // Stops at the shorter list, so a view without a picture, or a picture without a view, is left
    // out.
    for (std::size_t k = 0; k < ctx.pictures.size() && k < ctx.views.size(); ++k)
        o << "<td>" << pngTag(ctx.pictures[k], ctx.views[k].name + " view of the cavity") << "<br>"
          << escape(ctx.views[k].name) << "</td>";
    // the legend on a dark ground, so the white ossicles show
    o << "</tr></table>\n<p class=\"note\"><span style=\"background-color: #22262e\">&nbsp;";
    for (const StructureInfo& s : assessedStructures())
        if (s.label != 13)  // the brain is not drawn
            o << "<font color=\"" << hex(structureColour(s.label)) << "\">&#9632; " << escape(s.name)
              << "</font> &nbsp; ";
    o << "</span></p>\n";
    if (!a.notes.empty()) {
        o << "<h2>Notes</h2>\n<ul>";
        for (const std::string& n : a.notes) o << "<li>" << escape(n) << "</li>";
        o << "</ul>\n";
    }
    o << "</body></html>\n";
    return o.str();
}

}  // namespace tsr::assessment
