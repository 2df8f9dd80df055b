// Volume file readers on arbitrary bytes: the density field, the label and bone readers and the
// in-memory parser must refuse or load, never read or write out of bounds.
#include "settings/Log.h"
#include "volume/DensityField.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tsr::Log* log = [] {
        auto* l = new tsr::Log("/dev/null", "/dev/null");
        tsr::Log::setInstanceForTesting(l);
        return l;
    }();
    static tsr::VolumeData* store = new tsr::VolumeData(64);
    (void)log;

    const char* path = "fuzz_volume_input.vdf";
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    tsr::DensityField field;
    if (field.loadUncompressedFileFormat(path)) {
        if (field.voxelCount() != static_cast<std::size_t>(field.dimX()) * field.dimY() * field.dimZ())
            std::abort();
        for (float v : field.values()) {
            if (!(v >= 0.0f && v <= 1.0f + 1e-6f)) std::abort();
        }
        (void)field.valueAt(field.dimX() - 1, field.dimY() - 1, field.dimZ() - 1);
    }

    if (store->loadVolumeInfo(path)) {
        (void)store->loadBoneData(path);  // same dimensions: converts every voxel
        if (store->labelAt(store->dimX() - 1, store->dimY() - 1, store->dimZ() - 1) > 255) std::abort();
    }

    tsr::VolumeFileData parsed;
    (void)tsr::parseVolumeFile({data, size}, parsed, tsr::HeaderCheck::Dimensions);
    (void)tsr::parseVolumeFile({data, size}, parsed, tsr::HeaderCheck::Session, 27);
    return 0;
}
