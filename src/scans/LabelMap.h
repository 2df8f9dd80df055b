// The label map: how the values (or segment names) of a source segmentation become the simulator's
// label ids, read from a small JSON file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tsr::scans {

/// Label ids of the simulator's volume, 0 (empty) to 15 (colesteatoma).
inline constexpr int kLabelEmpty = 0;
inline constexpr int kLabelBone = 1;
inline constexpr int kLabelCount = 16;

/// The id of a label name ("bone", "facialis", "inner_ear", ...) or a decimal id "0" to "15".
std::optional<int> labelIdFromName(std::string_view name);
/// The canonical name of an id; empty outside [0, 16).
std::string_view labelName(int id);

/// What becomes of a source voxel whose value the map does not name.
enum class Unmapped {
    ByDensity,  ///< bone where the density is above 0, empty elsewhere
    Bone,
    Empty,
};

struct LabelMap {
    std::map<std::int64_t, int> values;   ///< source value -> label id
    std::map<std::string, int> segments;  ///< segment name (.seg.nrrd) -> label id
    Unmapped unmapped = Unmapped::ByDensity;
};

/// Parses the JSON text of a label map:
///   {"values": {"3": "facialis", "4": 9}, "segments": {"Sigmoid sinus": "sinus"}, "unmapped": "density"}
/// "unmapped" is "density" (default), "bone" or "empty". Unknown keys, ids or names are refused.
bool parseLabelMap(std::string_view text, LabelMap& out, std::string* error);

/// Reads and parses a label map file (at most 1 MiB).
bool readLabelMap(const std::string& path, LabelMap& out, std::string* error);

}  // namespace tsr::scans
