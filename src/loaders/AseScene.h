#pragma once
// Reader of ASCII scene export files (the drill meshes) and the triangle mesh taken from them.
#include "math/Vector3.h"
#include "settings/LoadResult.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {

using Float3 = std::array<float, 3>;
using AseIndex3 = std::array<int, 3>;

/// One entry of the material list.
struct Material {
    Float3 ambient{};
    Float3 diffuse{};
    Float3 specular{};
    float transparency = 0.0f;
    std::string bitmap;
    bool has_bitmap = false;
};

/// One geometry object with its node transform and mesh lists; positions are already y-up.
struct GeomObject {
    std::string name;         // rest of the "*NODE_NAME" line, leading blank and quotes kept
    std::string parent_name;  // rest of the "*NODE_PARENT" line
    Float3 position{};
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
    std::vector<Float3> vertices;
    std::vector<Float3> vertex_normals;  // three per face, in face order
    std::vector<Float3> face_normals;
    std::vector<Float3> texcords;  // (u, -v, w)
    std::vector<AseIndex3> mesh_face_list;
    std::vector<AseIndex3> texcoord_face_list;
    int material_ref = -1;
    std::array<float, 7> bounds{};  // centre (3), largest deviation per axis (3), radius
    std::array<bool, 30> marks{};
    unsigned int display_list = 0;  // set by AseScene::buildDisplayLists
};

/// A light object.
struct AseLight {
    Float3 position{};
    Float3 colour{};
    float intensity = 0.0f;
};

/// A camera object; type 0 is a free camera, 1 any other.
struct AseCamera {
    std::string name;
    int type = 0;
    std::array<float, 16> transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Float3 position{};
};

/// A shape object: its points, all lines together.
struct AseShape {
    std::string name;
    std::vector<Float3> points;
};

/// A position track of an object animation.
struct AseAnimation {
    std::string name;
    std::vector<Float3> positions;
    std::vector<int> times;
};

/// One triangle of an AseMesh; indices are into the mesh's lists.
struct AseFace {
    AseIndex3 vertex{};      // A, B, C
    AseIndex3 further{};     // always 0
    AseIndex3 texcoord{};    // 0 when the object has none for this face (check texcoords.empty())
    std::vector<int> extra;  // always empty
};

/// A triangle mesh copied out of one geometry object.
/// Every face's vertex indices are valid; normals 3i..3i+2 belong to face i when hasCornerNormals().
struct AseMesh {
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector3> tangents;                // always empty
    std::vector<Vector3> binormals;               // always empty
    std::vector<std::array<float, 2>> texcoords;  // (u, -v)
    std::vector<AseFace> faces;
    std::array<float, 7> bounds{};
    bool loaded = false;

    bool hasCornerNormals() const { return normals.size() >= 3 * faces.size(); }
};

/// A whole ASE file in memory: materials, geometry objects, lights, cameras, shapes and tracks.
class AseScene {
public:
    AseScene();
    ~AseScene();
    AseScene(const AseScene&) = delete;
    AseScene& operator=(const AseScene&) = delete;

    /// Reads the file. On any failure the message is the reader's message after the file's name, which is
    /// also printed as "Error message: <message>" on standard output. The caller decides whether to end.
    LoadResult load(const std::string& path);
    /// The same on text already in memory (tests, fuzzing); a non-empty source (the file) leads the message.
    LoadResult parse(std::string_view text, const std::string& source = {});

    /// A new mesh of geometry object `index`, or null when there is no such object.
    std::unique_ptr<AseMesh> extractMesh(unsigned int index) const;
    /// Compiles one display list per geometry object (GL context current).
    void buildDisplayLists();

    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<GeomObject>> geom_objects;
    std::vector<std::unique_ptr<AseLight>> lights;
    std::vector<std::unique_ptr<AseCamera>> cameras;
    std::vector<std::unique_ptr<AseShape>> shapes;
    std::vector<std::unique_ptr<AseAnimation>> animations;

    int vertex_count = 0;
    int face_count = 0;
    int tex_count = 0;
    int tex_face_count = 0;
    int material_count = 0;
    bool parsed = false;
    bool has_texcoords = false;
    bool has_normals = false;
    int first_frame = 0;
    int last_frame = 0;
    Float3 ambient{};
    Float3 background{};

    /// Appends one line to the shared debug file "ASE_debug_output.txt" (truncated on first use).
    static void debugLine(const std::string& line);

private:
    struct Parser;
};

}  // namespace tsr
