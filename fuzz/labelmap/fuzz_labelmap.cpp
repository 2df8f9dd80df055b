// The label-map reader and the specimen description on arbitrary bytes: a map is accepted or refused with
// a message, never a crash, and an accepted map only names label ids the volume has.
#include "scans/LabelMap.h"
#include "scans/SpecimenInfo.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tsr::scans::LabelMap map;
    std::string error;
    if (tsr::scans::parseLabelMap(text, map, &error)) {
        for (const auto& [value, id] : map.values)
            if (id < 0 || id >= tsr::scans::kLabelCount) std::abort();
        for (const auto& [name, id] : map.segments)
            if (id < 0 || id >= tsr::scans::kLabelCount || name.empty()) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    tsr::scans::SpecimenInfo info;
    tsr::scans::parseSpecimenJson(text, info, &error);
    return 0;
}
