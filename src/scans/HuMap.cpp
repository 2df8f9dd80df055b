/*
 * Converts Hounsfield units to density and back by linear interpolation between neighbouring
 * knots, and reads and writes the knot list as text. parse fills a local map and hands it over
 * only once its checks have passed, so a failed call leaves the caller's map as it was. Both
 * lookups scan from the first knot and rely on the order that parse enforces.
 */
#include "scans/HuMap.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tsr::scans {

HuMap HuMap::standard() {
    return HuMap{{{-1024.0, 0.0}, {200.0, 0.0}, {400.0, 0.45}, {1200.0, 0.85}, {2000.0, 1.0}}};
}

namespace {

bool parseNumber(std::string_view text, double& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    // from_chars accepts "inf" and "nan" and stops at the first character it cannot use, so "1.5x"
    // is refused by the end test and "inf" by the finite test.
    return ec == std::errc() && at == end && std::isfinite(out);
}

}  // namespace

bool HuMap::parse(const std::string& text, HuMap& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "HU map \"" + text + "\": " + why;
        return false;
    };
    HuMap map;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        // A trailing comma leaves nothing to read and is accepted; an empty item between two
        // commas has no colon and fails.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const size_t colon = item.find(':');
        double hu = 0, d = 0;
        if (colon == std::string_view::npos || !parseNumber(item.substr(0, colon), hu) ||
            !parseNumber(item.substr(colon + 1), d))
            return fail("each knot is HU:DENSITY");
        if (d < 0.0 || d > 1.0) return fail("densities lie in [0, 1]");
        // Strictly rising HU keeps the divisor h1 - h0 in density above zero.
        if (!map.knots.empty() && hu <= map.knots.back().first) return fail("HU values must increase");
        if (!map.knots.empty() && d < map.knots.back().second) return fail("densities must not decrease");
        map.knots.emplace_back(hu, d);
        if (map.knots.size() > 64) return fail("more than 64 knots");
    }
    if (map.knots.size() < 2) return fail("at least two knots");
    if (map.knots.back().second <= map.knots.front().second) return fail("the density never rises");
    out = std::move(map);
    return true;
}

std::string HuMap::text() const {
    std::string s;
    char buf[64];
    for (const auto& [hu, d] : knots) {
        std::snprintf(buf, sizeof buf, "%s%g:%g", s.empty() ? "" : ",", hu, d);
        s += buf;
    }
    return s;
}

double HuMap::density(double hu) const {
    // Negated so that a NaN also ends here and gets the first knot's density.
    if (knots.empty() || !(hu > knots.front().first)) return knots.empty() ? 0.0 : knots.front().second;
    for (size_t i = 1; i < knots.size(); ++i) {
        const auto& [h1, d1] = knots[i];
        if (hu <= h1) {
            const auto& [h0, d0] = knots[i - 1];
            // With the standard map, 300 HU gives 0 + 0.45 * 100 / 200 = 0.225.
            return d0 + (d1 - d0) * (hu - h0) / (h1 - h0);
        }
    }
    return knots.back().second;
}

double HuMap::hounsfield(double density) const {
    if (knots.empty() || !(density > knots.front().second)) return kAirHounsfield;
    for (size_t i = 1; i < knots.size(); ++i) {
        const auto& [h1, d1] = knots[i];
        const auto& [h0, d0] = knots[i - 1];
        // Flat pieces would divide by zero; the density of a later plateau yields the HU where
        // that plateau begins.
        if (density <= d1 && d1 > d0) return h0 + (h1 - h0) * (density - d0) / (d1 - d0);
    }
    return knots.back().first;
}

}  // namespace tsr::scans
