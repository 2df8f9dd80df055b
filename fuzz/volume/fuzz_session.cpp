// Session files on arbitrary bytes, read into a small store: refused or read over the store's
// dimensions, never partially.
#include "settings/Log.h"
#include "volume/VolumeData.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tsr::VolumeData* store = [] {
        tsr::Log::setInstanceForTesting(new tsr::Log("/dev/null", "/dev/null"));
        auto* s = new tsr::VolumeData(64);
        if (!s->allocate(5, 4, 3)) std::abort();
        return s;
    }();
    const char* path = "fuzz_session_input.vd";
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    for (int i = 0; i < store->voxelCount(); ++i) store->density()[i] = 2.0f;  // a value no byte gives
    const bool loaded = static_cast<bool>(store->loadData(path));
    int untouched = 0;
    for (int i = 0; i < store->voxelCount(); ++i) untouched += store->density()[i] == 2.0f;
    // all or nothing
    if (loaded ? untouched != 0 : untouched != store->voxelCount()) std::abort();
    if (loaded && size < 20 + 60) std::abort();
    return 0;
}
