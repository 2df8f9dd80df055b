#pragma once
// The segment catalogue: what each label value of the label volume means.

#include <array>
#include <string>
#include <string_view>

namespace tsr {

/// Segment ids stored in the label volume, one byte per voxel.
enum class SegmentType : int {
    Empty = 0,
    Bone = 1,
    Dura = 2,
    Drum = 3,
    Facialis = 4,
    Sinus = 5,
    Stapes = 6,
    Malleus = 7,
    Incus = 8,
    Carotis = 9,
    Vertebral = 10,
    Tuba = 11,
    Trigeminus = 12,
    Cns = 13,
    InnerEar = 14,
    Colesteatoma = 15,
};

inline constexpr int kSegmentCount = 16;

constexpr int segmentId(SegmentType type) {
    return static_cast<int>(type);
}

/// One catalogue row: display name, settings key word and mask file word of a segment.
struct SegmentInfo {
    SegmentType type;
    std::string_view name;         // text shown to the user in warnings
    std::string_view settingsKey;  // seg_<key>_value, use_seg_<key>_color, ...; empty: no keys
    std::string_view maskWord;     // word in the mask file name; empty: no mask file
    bool hasColourKeys;            // seg_<key>_color and seg_<key>_blend_value exist
    bool hasEnableKey;             // use_seg_<key>_color exists
};

inline constexpr std::array<SegmentInfo, kSegmentCount> kSegmentCatalogue{{
    {SegmentType::Empty, "EMPTY Segment", "empty", "", false, false},
    {SegmentType::Bone, "BONE Segment", "bone", "bone", true, false},
    {SegmentType::Dura, "DURA Segment", "dura", "dura", true, true},
    {SegmentType::Drum, "DRUM Segment", "drum", "drum", true, true},
    {SegmentType::Facialis, "FACIALIS Segment", "facialis", "facialis", true, true},
    {SegmentType::Sinus, "SINUS Segment", "sinus", "sinus", true, true},
    {SegmentType::Stapes, "STAPES Segment", "stapes", "stapes", true, true},
    {SegmentType::Malleus, "MALLEUS Segment", "mallues", "malleus", true, true},
    {SegmentType::Incus, "INCUS Segment", "incus", "", true, true},
    {SegmentType::Carotis, "CAROTIS Segment", "carotis", "carotis", true, true},
    {SegmentType::Vertebral, "VERTEBRAL Segment", "vertebral", "vertebral", true, true},
    {SegmentType::Tuba, "TUBA Segment", "tuba", "tuba", true, true},
    {SegmentType::Trigeminus, "TRIGENIMUS Segment", "trigeminus", "trigeminus", true, true},
    {SegmentType::Cns, "CNS Segment", "cns", "cns", true, true},
    {SegmentType::InnerEar, "INNER EAR Segment", "pls", "", true, true},
    {SegmentType::Colesteatoma, "COLESTEATOMA Segment", "", "", false, false},
}};

/// Catalogue row of a label value, or nullptr for a value outside 0..15.
constexpr const SegmentInfo* segmentInfo(int id) {
    if (id < 0 || id >= kSegmentCount) return nullptr;
    return &kSegmentCatalogue[static_cast<std::size_t>(id)];
}

/// Display name of a label value; empty for a value outside the catalogue.
constexpr std::string_view segmentNameText(int id) {
    const SegmentInfo* info = segmentInfo(id);
    return info ? info->name : std::string_view{};
}

/// Only bone is removed by the drill.
constexpr bool isDrillableSegment(int id) {
    return id == segmentId(SegmentType::Bone);
}

/// Every structure other than empty space and bone can raise a contact warning.
constexpr bool isWarningSegment(int id) {
    return id > segmentId(SegmentType::Bone);
}

/// Segments that count as empty space for the drill while their opacity weight is below 0.01.
constexpr bool isHideableSegment(int id) {
    return id == segmentId(SegmentType::Drum) || id == segmentId(SegmentType::Malleus) ||
           id == segmentId(SegmentType::Incus) || id == segmentId(SegmentType::InnerEar);
}

/// Path of a single-segment mask file of data preparation, e.g. "../Data/flip_dura_seg_256_256_512.vdf".
inline std::string segmentMaskPath(std::string_view maskWord, std::string_view dataDir = "../Data") {
    std::string path(dataDir);
    path += "/flip_";
    path += maskWord;
    path += "_seg_256_256_512.vdf";
    return path;
}

}  // namespace tsr
