/*
 * Generates ASE scene text for octahedra and writes it to disk, so that the loading tests read
 * real files through the normal path. One function builds the text of a single object, and objects
 * are concatenated to make a file with several meshes. The tests write the valid set first and
 * then replace or remove one file to provoke a failure.
 */
#pragma once
// Writes small drill scene files (octahedra) into ../Data/PolygonData for the loading tests.
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tsr::test {

// One geometry object: an octahedron of the given radius; badFace adds a face past the vertices.
inline std::string aseOctahedronObject(const std::string& name, float radius, bool badFace = false) {
    const float v[6][3] = {{radius, 0, 0},  {-radius, 0, 0}, {0, radius, 0},
                           {0, -radius, 0}, {0, 0, radius},  {0, 0, -radius}};
    // Each face takes one vertex from each axis, which gives 2 * 2 * 2 = 8 faces, wound
    // counter-clockwise seen from outside.
    std::vector<std::array<int, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    // Vertices run from 0 to 5, so 6 is the first invalid index. The face count written below
    // follows the list and becomes 9.
    if (badFace) faces.push_back({0, 1, 6});
    std::string s = "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n\t*MESH {\n";
    s += "\t\t*MESH_NUMVERTEX 6\n\t\t*MESH_NUMFACES " + std::to_string(faces.size()) + "\n";
    s += "\t\t*MESH_VERTEX_LIST {\n";
    for (int i = 0; i < 6; ++i)
        s += "\t\t\t*MESH_VERTEX " + std::to_string(i) + " " + std::to_string(v[i][0]) + " " +
             std::to_string(v[i][1]) + " " + std::to_string(v[i][2]) + "\n";
    s += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    for (std::size_t i = 0; i < faces.size(); ++i)
        s += "\t\t\t*MESH_FACE " + std::to_string(i) + ": A: " + std::to_string(faces[i][0]) +
             " B: " + std::to_string(faces[i][1]) + " C: " + std::to_string(faces[i][2]) + "\n";
    s += "\t\t}\n\t\t*MESH_NORMALS {\n";
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // All normals are the constant 0 0 1, not those of the octahedron, so nothing should be
        // concluded from them.
        s += "\t\t\t*MESH_FACENORMAL " + std::to_string(i) + " 0 0 1\n";
        for (int k : faces[i]) s += "\t\t\t\t*MESH_VERTEXNORMAL " + std::to_string(k) + " 0 0 1\n";
    }
    s += "\t\t}\n\t}\n}\n";
    return s;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // An existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// The three drill files with valid octahedra in dir (ending in '/').
inline void writeDrillFiles(const std::string& dir) {
    writeText(dir + "drilling_headII_highres.ASE",
              aseOctahedronObject("head_outer", 1.0f) + aseOctahedronObject("head_inner", 0.5f));
    writeText(dir + "drilling_handle_2.ASE", aseOctahedronObject("handle", 2.0f));
    writeText(dir + "Bor_07.ASE", aseOctahedronObject("bur_fluted", 0.9f));
}

}  // namespace tsr::test
