/*
 * Turns a small JSON document into a table from source values or segment names to label ids.
 * readLabelMap checks and loads the file, then passes its text to parseLabelMap, which resolves
 * each target through idOf and labelIdFromName. The result is built in a local map and moved out
 * at the end, so a refused document leaves the caller's map untouched. Errors are worded by the
 * parser and get the path put in front by the reader.
 */
#include "scans/LabelMap.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tsr::scans {

namespace {

// The position in this array is the label id, so reordering the names would change the meaning of
// existing maps.
constexpr std::array<std::string_view, kLabelCount> kNames = {
    "empty", "bone",    "dura",      "drum", "facialis",   "sinus", "stapes",    "malleus",
    "incus", "carotis", "vertebral", "tuba", "trigeminus", "cns",   "inner_ear", "colesteatoma"};

constexpr std::size_t kMaxMapBytes = 1 << 20;

// The whole text must be one decimal integer: a minus sign is accepted, but a plus sign, spaces or
// trailing characters are not, and a value beyond 64 bits fails.
bool parseInteger(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && at == end;
}

// An id given as a number or a name.
std::optional<int> idOf(const nlohmann::json& v) {
    // A number written with a fraction, such as 9.0, is not an integer here and is refused.
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n >= 0 && n < kLabelCount) return static_cast<int>(n);
        return std::nullopt;
    }
    if (v.is_string()) return labelIdFromName(v.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace

std::optional<int> labelIdFromName(std::string_view name) {
    for (int i = 0; i < kLabelCount; ++i)
        if (kNames[static_cast<std::size_t>(i)] == name) return i;
    std::int64_t n = 0;
    if (parseInteger(name, n) && n >= 0 && n < kLabelCount) return static_cast<int>(n);
    return std::nullopt;
}

std::string_view labelName(int id) {
    return id >= 0 && id < kLabelCount ? kNames[static_cast<std::size_t>(id)] : std::string_view{};
}

bool parseLabelMap(std::string_view text, LabelMap& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // With exceptions turned off, malformed text comes back as a discarded value, which is tested
    // next.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("the label map is a JSON object");
    LabelMap map;
    for (const auto& [key, value] : doc.items()) {
        if (key == "values" || key == "segments") {
            if (!value.is_object()) return fail("\"" + key + "\" is an object");
            for (const auto& [source, target] : value.items()) {
                const std::optional<int> id = idOf(target);
                if (!id) return fail("\"" + key + "\": \"" + source + "\" maps to an unknown label id");
                if (key == "segments") {
                    if (source.empty()) return fail("\"segments\": an empty segment name");
                    map.segments[source] = *id;
                    continue;
                }
                std::int64_t n = 0;
                if (!parseInteger(source, n)) return fail("\"values\": \"" + source + "\" is not an integer");
                // Keys are compared as numbers here, so "3" and "03" name the same value and the
                // one visited later wins.
                map.values[n] = *id;
            }
        } else if (key == "unmapped") {
            // A value that is not a string becomes empty text, matches no rule and is refused
            // below.
            const std::string rule = value.is_string() ? value.get<std::string>() : std::string();
            if (rule == "density")
                map.unmapped = Unmapped::ByDensity;
            else if (rule == "bone")
                map.unmapped = Unmapped::Bone;
            else if (rule == "empty")
                map.unmapped = Unmapped::Empty;
            else
                return fail("\"unmapped\" is \"density\", \"bone\" or \"empty\"");
        } else {
            return fail("unknown key \"" + key + "\"");
        }
    }
    if (map.values.empty() && map.segments.empty())
        return fail("the label map names no value and no segment");
    out = std::move(map);
    return true;
}

bool readLabelMap(const std::string& path, LabelMap& out, std::string* error) {
    struct stat st {};
    // Only regular files pass, since the size test below means nothing for a directory or a pipe.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = path + ": not a readable file";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > kMaxMapBytes) {
        if (error) *error = path + ": larger than 1 MiB, not a label map";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a file that could not be opened; an empty file gets past this and is refused by the
    // parser as invalid JSON.
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!parseLabelMap(text.str(), out, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace tsr::scans
