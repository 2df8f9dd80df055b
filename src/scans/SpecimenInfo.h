// specimen.json: what a specimen folder holds and where its cube lies in the patient.
#pragma once

#include "scans/HuMap.h"
#include "scans/ScanImage.h"

#include <string>

namespace tsr::scans {

inline constexpr const char* kSpecimenFile = "specimen.json";
inline constexpr const char* kPreviewFile = "preview.png";

struct SpecimenInfo {
    std::string name;
    std::string source;       ///< the CT it was imported from ("generated phantom" for ../Data)
    std::string labelSource;  ///< the segmentation, empty when the labels come from the density
    Placement placement;      ///< centre (LPS mm) and side
    SimGrid grid;
    HuMap huMap = HuMap::standard();
    std::string date;  ///< ISO 8601 UTC
    std::string generatorVersion;

    bool segmented() const { return !labelSource.empty(); }
    std::string side() const { return placement.left ? "left" : "right"; }
};

std::string specimenJson(const SpecimenInfo& info);
bool parseSpecimenJson(const std::string& text, SpecimenInfo& out, std::string* error);
/// Reads DIR/specimen.json (at most 1 MiB); false with `error` when it is missing or malformed.
bool readSpecimenInfo(const std::string& dir, SpecimenInfo& out, std::string* error);

/// The specimen of the generated phantom: centred at the patient origin, right side, standard map.
SpecimenInfo phantomSpecimen(const std::string& generatorVersion);

/// The current time as 2026-12-31T12:00:00Z.
std::string utcNow();

}  // namespace tsr::scans
