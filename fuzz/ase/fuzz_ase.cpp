// Parses arbitrary text as an ASE scene and extracts every object's mesh.
#include "loaders/AseScene.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cout.setstate(std::ios::badbit);  // the reader's "Error message" lines would only slow the run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tsr::AseScene scene;
    if (!scene.parse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    for (unsigned int i = 0; i <= scene.geom_objects.size(); ++i) {
        const auto mesh = scene.extractMesh(i);
        if (!mesh) continue;
        // every consumer indexes the vertex list with the faces: they must all be valid
        for (const auto& face : mesh->faces)
            for (int v : face.vertex)
                if (v < 0 || static_cast<std::size_t>(v) >= mesh->vertices.size()) __builtin_trap();
    }
    return 0;
}
