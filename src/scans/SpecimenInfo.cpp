/*
 * Turns a specimen's description into JSON text and back, and loads it from a specimen folder.
 * Reading goes in two steps: the file's kind and size are checked, then its text is parsed. The
 * parser fills a local SpecimenInfo and moves it to the caller after the last check, so a failed
 * parse leaves the caller's value untouched. Absent keys keep the defaults of SpecimenInfo, while
 * geometry of the wrong shape is refused.
 */
#include "scans/SpecimenInfo.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tsr::scans {

namespace {

constexpr int kFormat = 1;

// On failure `out` may already hold the elements read before the bad one, so callers must not use
// it then.
bool finite3(const nlohmann::json& v, Vec3& out) {
    if (!v.is_array() || v.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        if (!v[i].is_number()) return false;
        out[i] = v[i].get<double>();
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

}  // namespace

std::string specimenJson(const SpecimenInfo& info) {
    nlohmann::json j;
    j["format"] = kFormat;
    j["name"] = info.name;
    j["source"] = info.source;
    j["labels"] = info.labelSource;
    j["side"] = info.side();
    j["centre_lps_mm"] = {info.placement.centre[0], info.placement.centre[1], info.placement.centre[2]};
    j["size"] = {info.grid.nx, info.grid.ny, info.grid.nz};
    j["spacing_mm"] = {info.grid.hx, info.grid.hy, info.grid.hz};
    j["hu_map"] = info.huMap.text();
    j["date"] = info.date;
    j["generator_version"] = info.generatorVersion;
    return j.dump(2) + "\n";
}

bool parseSpecimenJson(const std::string& text, SpecimenInfo& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // tests.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
    SpecimenInfo info;
    // A key of the wrong type counts as absent: "side": 5 leaves the side at "right" and raises no
    // error.
    const auto str = [&](const char* key, std::string& to) {
        const auto it = j.find(key);
        if (it != j.end() && it->is_string()) to = it->get<std::string>();
    };
    str("name", info.name);
    str("source", info.source);
    str("labels", info.labelSource);
    str("date", info.date);
    str("generator_version", info.generatorVersion);
    std::string side = "right";
    str("side", side);
    if (side != "right" && side != "left") return fail("\"side\" is \"right\" or \"left\"");
    info.placement.left = side == "left";
    if (const auto it = j.find("centre_lps_mm"); it != j.end() && !finite3(*it, info.placement.centre))
        return fail("\"centre_lps_mm\" is three numbers");
    if (const auto it = j.find("spacing_mm"); it != j.end()) {
        Vec3 h;
        if (!finite3(*it, h) || h[0] <= 0 || h[1] <= 0 || h[2] <= 0)
            return fail("\"spacing_mm\" is three positive numbers");
        info.grid.hx = h[0];
        info.grid.hy = h[1];
        info.grid.hz = h[2];
    }
    if (const auto it = j.find("size"); it != j.end()) {
        Vec3 n;
        // The upper bound is tested on the doubles, before the casts, so they cannot overflow an
        // int; 4096 itself passes and a fraction is cut, 256.7 giving 256.
        if (!finite3(*it, n) || n[0] < 1 || n[1] < 1 || n[2] < 1 || n[0] > 4096 || n[1] > 4096 || n[2] > 4096)
            return fail("\"size\" is three voxel counts");
        info.grid.nx = static_cast<int>(n[0]);
        info.grid.ny = static_cast<int>(n[1]);
        info.grid.nz = static_cast<int>(n[2]);
    }
    std::string map;
    str("hu_map", map);
    std::string why;
    // An absent or empty map keeps the standard one that SpecimenInfo starts with.
    if (!map.empty() && !HuMap::parse(map, info.huMap, &why)) return fail(why);
    out = std::move(info);
    return true;
}

bool readSpecimenInfo(const std::string& dir, SpecimenInfo& out, std::string* error) {
    const std::string path = dir + "/" + kSpecimenFile;
    struct stat st {};
    // Checked before opening: a pipe could block the read, and a file of more than 1,048,576 bytes
    // would be loaded whole.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
        if (error) *error = path + ": missing or not a specimen description";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    if (!parseSpecimenJson(text.str(), out, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

SpecimenInfo phantomSpecimen(const std::string& generatorVersion) {
    // The placement, grid and map stay at their defaults, which are what the phantom uses.
    SpecimenInfo info;
    info.name = "Generated phantom";
    info.source = "generated phantom";
    info.labelSource = "generated phantom";
    info.generatorVersion = generatorVersion;
    info.date = utcNow();
    return info;
}

std::string utcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // gmtime_r fills the local tm, where gmtime would share one static buffer between threads.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace tsr::scans
