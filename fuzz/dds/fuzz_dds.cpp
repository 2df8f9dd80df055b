// Reads arbitrary bytes as a DDS image, with and without flipping, and touches every byte it exposes.
#include "loaders/dds/DdsTexture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool flip : {true, false}) {
        tsr::DdsTexture dds;
        if (!dds.loadFromMemory(std::span<const std::uint8_t>(data, size), flip)) {
            // A refused load must leave the texture empty with a null data pointer, whichever flip
            // setting was used.
            if (!dds.empty() || dds.data() != nullptr) __builtin_trap();
            continue;
        }
        unsigned sum = 0;
        for (int face = 0; face < dds.numFaces(); ++face)
            for (int level = 0; level < dds.numMipmaps(); ++level) {
                const tsr::DdsSurface& s = dds.surface(face, level);
                // Reading each byte lets a memory checker catch a surface whose size runs past its
                // storage.
                for (std::size_t i = 0; i < s.size(); ++i) sum += s.data()[i];
                // The last layer must end exactly where the surface ends: at depth 4 with 16-byte
                // layers, layer(3) + 16 has to equal data() + 64.
                if (s.depth() > 0 && s.layer(s.depth() - 1) + s.layerSize() != s.data() + s.size())
                    __builtin_trap();
            }
        if (dds.size() > size) __builtin_trap();
        // The volatile store keeps the optimizer from dropping the sum and the reads behind it.
        volatile unsigned sink = sum;
        (void)sink;
    }
    return 0;
}
