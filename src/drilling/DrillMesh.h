#pragma once

#include "math/Vector3.h"
#include "settings/LoadResult.h"

#include <array>
#include <string>
#include <vector>

namespace tsr {

struct AseMesh;

// A triangle mesh of the drill with one normal per face corner, checked once so that drawing
// never indexes outside its arrays.
struct DrillMesh {
    std::vector<Vector3> vertices;
    std::vector<std::array<int, 3>> faces;
    std::vector<Vector3> normals;  // three per face, in face order

    // Flattened corner positions and normals, built by finalise().
    std::vector<float> cornerPositions;
    std::vector<float> cornerNormals;
    // The same corners drawn through indices: each distinct (position, normal) once, so that the driver
    // copies and transforms a vertex once rather than once for each face that meets there.
    std::vector<float> drawPositions, drawNormals;
    std::vector<unsigned> drawIndices;
    // How finalise() found the surface: closed (every edge shared by two faces running it in opposite
    // directions) and whether the corners wind counter-clockwise seen from outside. Only a closed mesh
    // is drawn with its far side culled: there the near faces alone cover the silhouette.
    enum class Surface { Open, ClosedOutward, ClosedInward };
    Surface surface = Surface::Open;

    // Checks the indices and builds the corner arrays; false (with a reason) on a bad mesh.
    bool finalise(std::string* error = nullptr);
    void buildIndexedCorners();
    bool empty() const { return cornerPositions.empty(); }

    // Draws the triangles with the current GL state (client arrays, immediate matrices). A closed
    // mesh under a transform that keeps its handedness skips the faces turned away: the rasteriser's
    // set-up of each triangle is what a drawn drill costs, and half of them can never be seen.
    void draw() const;

    // Copies a mesh read from a scene file and finalises it.
    static bool fromAse(const AseMesh& mesh, DrillMesh& out, std::string* error = nullptr);
};

// The four meshes the drill is drawn with and sampled by.
struct DrillMeshSet {
    DrillMesh outerHead, innerHead, handle, flutedBur;
};

// Reads the drill's scene files from directory into out. The outer head, inner head and handle
// are required: the first one missing or malformed fails with its log line and leaves out
// unchanged. A missing fluted bur leaves that mesh empty.
LoadResult loadDrillMeshSet(DrillMeshSet& out, const std::string& directory = "../Data/PolygonData/");

}  // namespace tsr
