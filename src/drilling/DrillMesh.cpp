/*
 * Builds triangle meshes from loaded ASE scenes and draws them through OpenGL client arrays.
 * fromAse copies a scene object and runs finalise, which checks the indices, flattens the corners,
 * finds out whether the surface is closed and merges equal corners into an indexed form. draw
 * reads just that indexed form and the surface kind, so later edits to vertices, faces or normals
 * do not show until finalise runs again. loadDrillMeshSet takes the scene files through these
 * steps and hands over its set once the required meshes have passed.
 */
#include <GL/glew.h>

#include "drilling/DrillMesh.h"

#include "loaders/AseScene.h"
#include "settings/Log.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace tsr {

namespace {

void appendPoint(std::vector<float>& out, const Vector3& p) {
    out.push_back(p.x());
    out.push_back(p.y());
    out.push_back(p.z());
}

// Object `index` of a loaded scene; false when it is missing or malformed.
bool readObject(const AseScene& scene, unsigned index, DrillMesh& out) {
    const std::unique_ptr<AseMesh> mesh = scene.extractMesh(index);
    if (!mesh) return false;
    std::string reason;
    if (!DrillMesh::fromAse(*mesh, out, &reason)) {
        Log::instance().line() << "drill mesh rejected: " << reason;
        return false;
    }
    return true;
}

// Looks vertices up unchecked, so finalise must have checked the indices first. Edges are matched
// by vertex index, not by position: a seam whose two sides use duplicate vertices makes the mesh
// Open.
DrillMesh::Surface classifySurface(const std::vector<Vector3>& vertices,
                                   const std::vector<std::array<int, 3>>& faces) {
    if (faces.empty()) return DrillMesh::Surface::Open;
    // each directed edge once, and its reverse once: a closed, consistently wound surface
    std::unordered_map<std::uint64_t, int> edges;
    edges.reserve(faces.size() * 3);
    // The start vertex fills the high 32 bits, so direction matters: edge 2 to 5 gives
    // 0x0000000200000005, edge 5 to 2 gives 0x0000000500000002.
    auto key = [](int a, int b) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
               static_cast<std::uint32_t>(b);
    };
    double volume = 0.0;
    for (const auto& f : faces) {
        for (int k = 0; k < 3; ++k) {
            const int a = f[k], b = f[(k + 1) % 3];
            // A second face running an edge the same way means inconsistent winding or more than
            // two faces on that edge; a repeated index means a degenerate face.
            if (a == b || ++edges[key(a, b)] > 1) return DrillMesh::Surface::Open;
        }
        const Vector3& a = vertices[static_cast<std::size_t>(f[0])];
        const Vector3& b = vertices[static_cast<std::size_t>(f[1])];
        const Vector3& c = vertices[static_cast<std::size_t>(f[2])];
        // Adds six times the signed volume of the tetrahedron from the origin to this face. For
        // (1,0,0), (0,1,0), (0,0,1) that is +1. Over a closed surface the sum is positive when
        // corners wind counter-clockwise seen from outside, wherever the origin lies.
        volume += static_cast<double>(dot(a, cross(b, c)));
    }
    for (const auto& [edge, count] : edges) {
        const int a = static_cast<int>(edge >> 32), b = static_cast<int>(edge & 0xffffffffu);
        if (edges.find(key(b, a)) == edges.end()) return DrillMesh::Surface::Open;
    }
    // Faces (0,1,2) and (0,2,1) back to back pass the edge test, but their volumes cancel and
    // there is no outside to speak of.
    if (volume == 0.0) return DrillMesh::Surface::Open;
    return volume > 0.0 ? DrillMesh::Surface::ClosedOutward : DrillMesh::Surface::ClosedInward;
}

// Determinant of a column-major 4x4 matrix.
double determinant(const GLfloat* m) {
    auto at = [m](int r, int c) { return static_cast<double>(m[c * 4 + r]); };
    double det = 0.0;
    // Expands along the first row: minor holds the other three rows without column c, row by row,
    // and the sign alternates with c.
    for (int c = 0; c < 4; ++c) {
        double minor[9];
        int n = 0;
        for (int r = 1; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                if (k != c) minor[n++] = at(r, k);
        const double d3 = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                          minor[1] * (minor[3] * minor[8] - minor[5] * minor[6]) +
                          minor[2] * (minor[3] * minor[7] - minor[4] * minor[6]);
        det += (c % 2 == 0 ? 1.0 : -1.0) * at(0, c) * d3;
    }
    return det;
}

}  // namespace

// The corner arrays are cleared before the index check, so after a failure empty() is true.
bool DrillMesh::finalise(std::string* error) {
    cornerPositions.clear();
    cornerNormals.clear();
    const std::size_t vertexCount = vertices.size();
    for (const auto& face : faces) {
        for (int index : face) {
            if (index < 0 || static_cast<std::size_t>(index) >= vertexCount) {
                if (error)
                    *error = "face index " + std::to_string(index) + " outside " +
                             std::to_string(vertexCount) + " vertices";
                return false;
            }
        }
    }
    // Without one normal per corner the faces get their flat normal, so a mesh without a normal
    // block still draws lit.
    const bool cornerNormalsPresent = normals.size() >= 3 * faces.size();
    cornerPositions.reserve(faces.size() * 9);
    cornerNormals.reserve(faces.size() * 9);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Vector3& a = vertices[static_cast<std::size_t>(faces[f][0])];
        const Vector3& b = vertices[static_cast<std::size_t>(faces[f][1])];
        const Vector3& c = vertices[static_cast<std::size_t>(faces[f][2])];
        Vector3 flat = cross(b - a, c - a);
        const float flatLength = flat.length();
        // A face without area has a zero cross product; dividing by its length would put NaN into
        // the normals.
        flat = flatLength > 0.0f ? flat / flatLength : Vector3(0.0f, 0.0f, 1.0f);
        const Vector3* corners[3] = {&a, &b, &c};
        for (std::size_t k = 0; k < 3; ++k) {
            appendPoint(cornerPositions, *corners[k]);
            // Stored normals follow face order, not vertex order: corner 1 of face 2 takes
            // normals[7].
            appendPoint(cornerNormals, cornerNormalsPresent ? normals[3 * f + k] : flat);
        }
    }
    // Must follow the index check, and the indexed form needs the corner arrays filled above.
    surface = classifySurface(vertices, faces);
    buildIndexedCorners();
    return true;
}

// A cube of 12 triangles whose normals agree within each side has 36 corners, but needs only 24
// vertices; drawIndices still holds 36 entries.
void DrillMesh::buildIndexedCorners() {
    drawPositions.clear();
    drawNormals.clear();
    drawIndices.clear();
    drawIndices.reserve(cornerPositions.size() / 3);
    // corners that agree bit for bit in position and normal become one vertex
    struct Key {
        std::array<std::uint32_t, 6> bits;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        // A collision costs only time, since operator== decides whether two corners are the same.
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = 1469598103934665603ull;
            for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
            return static_cast<std::size_t>(h);
        }
    };
    std::unordered_map<Key, unsigned, KeyHash> seen;
    seen.reserve(cornerPositions.size() / 3);
    for (std::size_t c = 0; c + 2 < cornerPositions.size(); c += 3) {
        Key key{};
        // Compares bits rather than float values, so 0.0 and -0.0 stay separate vertices.
        std::memcpy(key.bits.data(), &cornerPositions[c], 3 * sizeof(float));
        std::memcpy(key.bits.data() + 3, &cornerNormals[c], 3 * sizeof(float));
        // Offers the next free vertex number; when the key is already known, try_emplace keeps the
        // earlier number and at points to it.
        const auto [at, added] = seen.try_emplace(key, static_cast<unsigned>(drawPositions.size() / 3));
        if (added) {
            drawPositions.insert(drawPositions.end(), &cornerPositions[c], &cornerPositions[c] + 3);
            drawNormals.insert(drawNormals.end(), &cornerNormals[c], &cornerNormals[c] + 3);
        }
        drawIndices.push_back(at->second);
    }
}

void DrillMesh::draw() const {
    // Also keeps the vertex count minus one below from wrapping around.
    if (drawIndices.empty()) return;
    // Client arrays must not be read as offsets into a buffer someone left bound.
    GLint boundBuffer = 0, boundIndices = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &boundIndices);
    if (boundBuffer != 0) glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (boundIndices != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // The pointer calls capture the array buffer binding of that moment, so the unbinding above
    // has to come first.
    glVertexPointer(3, GL_FLOAT, 0, drawPositions.data());
    glNormalPointer(GL_FLOAT, 0, drawNormals.data());
    GLenum cull = 0;
    if (surface != Surface::Open) {
        // projection times modelview: a standard projection has a negative determinant, so a positive
        // product means a mirroring transform, which turns the winding over
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        const double handedness = determinant(projection) * determinant(modelview);
        GLint frontFace = GL_CCW;
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        // An inward-wound mesh shows its outside as back faces, so its far side is GL_FRONT. With
        // a mirroring transform or GL_CW set by the caller, cull stays 0 and the caller's culling
        // state applies.
        if (handedness < 0.0 && frontFace == GL_CCW)
            cull = surface == Surface::ClosedOutward ? GL_BACK : GL_FRONT;
    }
    GLboolean cullWasOn = GL_FALSE;
    GLint cullWasFace = GL_BACK;
    if (cull) {
        cullWasOn = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullWasFace);
        glEnable(GL_CULL_FACE);
        glCullFace(cull);
    }
    // The end of the range is inclusive: 24 vertices give 0 to 23.
    glDrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(drawPositions.size() / 3 - 1),
                        static_cast<GLsizei>(drawIndices.size()), GL_UNSIGNED_INT, drawIndices.data());
    if (cull) {
        glCullFace(static_cast<GLenum>(cullWasFace));
        if (!cullWasOn) glDisable(GL_CULL_FACE);
    }
    glPopClientAttrib();
    // Rebinding waits until after the pop, because the pop brings back the zero bindings in force
    // at the push.
    if (boundBuffer != 0) glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(boundBuffer));
    if (boundIndices != 0) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(boundIndices));
}

bool DrillMesh::fromAse(const AseMesh& mesh, DrillMesh& out, std::string* error) {
    // Works on a copy so that a rejected mesh leaves out as it was.
    DrillMesh copy;
    copy.vertices = mesh.vertices;
    copy.normals = mesh.normals;
    copy.faces.reserve(mesh.faces.size());
    for (const AseFace& face : mesh.faces)
        copy.faces.push_back({face.vertex[0], face.vertex[1], face.vertex[2]});
    if (!copy.finalise(error)) return false;
    out = std::move(copy);
    return true;
}

LoadResult loadDrillMeshSet(DrillMeshSet& out, const std::string& directory) {
    AseScene headScene, handleScene, burScene;
    const bool headRead = headScene.load(directory + "drilling_headII_highres.ASE").ok();
    const bool handleRead = handleScene.load(directory + "drilling_handle_2.ASE").ok();
    const bool burRead = burScene.load(directory + "Bor_07.ASE").ok();

    DrillMeshSet meshes;
    const char* missing = nullptr;
    // The checks run in order and stop at the first failure. A file that cannot be read and an
    // object that is rejected give the same message; readObject logs the detailed reason for a
    // rejection.
    if (!headRead || !readObject(headScene, 0, meshes.outerHead))
        missing = "Drilling_head_mesh could not be loaded!";
    else if (!readObject(headScene, 1, meshes.innerHead))
        missing = "Drilling_head_inner_mesh could not be loaded!";
    else if (!handleRead || !readObject(handleScene, 0, meshes.handle))
        missing = "Drilling_handle_mesh could not be loaded!";
    if (missing) return LoadResult::failure(missing);
    // The result is ignored on purpose: the mesh then stays empty and the drill is drawn with the
    // outer head instead.
    if (burRead) readObject(burScene, 0, meshes.flutedBur);
    out = std::move(meshes);
    return LoadResult::success();
}

}  // namespace tsr
