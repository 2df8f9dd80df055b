#pragma once

#include "math/Vector3.h"

#include <array>
#include <string>
#include <vector>

namespace tsr {

class AseMesh;

// A triangle mesh of the drill with one normal per face corner, checked once so that drawing
// never indexes outside its arrays.
struct DrillMesh {
    std::vector<Vector3> vertices;
    std::vector<std::array<int, 3>> faces;
    std::vector<Vector3> normals;  // three per face, in face order

    // Flattened corner positions and normals for glDrawArrays, built by finalise().
    std::vector<float> cornerPositions;
    std::vector<float> cornerNormals;

    // Checks the indices and builds the corner arrays; false (with a reason) on a bad mesh.
    bool finalise(std::string* error = nullptr);
    bool empty() const { return cornerPositions.empty(); }

    // Draws the triangles with the current GL state (client arrays, immediate matrices).
    void draw() const;

    // Copies a mesh read from a scene file and finalises it.
    static bool fromAse(const AseMesh& mesh, DrillMesh& out, std::string* error = nullptr);
};

}  // namespace tsr
