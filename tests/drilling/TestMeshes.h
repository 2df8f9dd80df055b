#pragma once
// Small drill meshes built in memory.
#include "drilling/DrillMesh.h"

#include <gtest/gtest.h>

namespace tsr::test {

// Octahedron of the given radius around centre, with flat corner normals.
inline DrillMesh octahedron(float radius = 1.0f, Vector3 centre = {}) {
    DrillMesh mesh;
    const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& a : axes) mesh.vertices.push_back(centre + radius * a);
    for (int sx : {0, 1})
        for (int sy : {2, 3})
            for (int sz : {4, 5}) {
                // Counter-clockwise seen from outside.
                const bool flip = ((sx == 1) != (sy == 3)) != (sz == 5);
                mesh.faces.push_back(flip ? std::array<int, 3>{sx, sz, sy} : std::array<int, 3>{sx, sy, sz});
            }
    EXPECT_TRUE(mesh.finalise());
    return mesh;
}

}  // namespace tsr::test
