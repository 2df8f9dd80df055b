// Parses arbitrary text as an OBJ mesh and checks that every kept index is inside its array.
#include "loaders/ObjReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Width is the number of floats per element, so element i needs (i + 1) * width of them: with 9
// floats and width 3, index 2 passes and index 3 traps. The value -1 stands for an absent index
// and passes only where mayBeMissing allows it.
void checkIndex(int index, const std::vector<float>& array, std::size_t width, bool mayBeMissing) {
    if (index == -1 && mayBeMissing) return;
    if (index < 0 || (static_cast<std::size_t>(index) + 1) * width > array.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tsr::ObjReader reader;
    const auto mesh = reader.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!mesh) __builtin_trap();
    // Each face takes nine indices: three vertex, three texture, three normal. The loop below
    // relies on this when it reads up to f + 8.
    if (mesh->faces.size() != 9 * static_cast<std::size_t>(mesh->number_of_faces)) __builtin_trap();
    for (std::size_t f = 0; f < mesh->faces.size(); f += 9)
        for (std::size_t k = 0; k < 3; ++k) {
            checkIndex(mesh->faces[f + k], mesh->vertices, 3, false);
            checkIndex(mesh->faces[f + 3 + k], mesh->tex_coords, 2, true);
            checkIndex(mesh->faces[f + 6 + k], mesh->normals, 3, true);
        }
    return 0;
}
