#include <GL/glew.h>

#include "drilling/DrillMesh.h"

#include "loaders/AseScene.h"
#include "settings/Log.h"

#include <memory>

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

}  // namespace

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
        flat = flatLength > 0.0f ? flat / flatLength : Vector3(0.0f, 0.0f, 1.0f);
        const Vector3* corners[3] = {&a, &b, &c};
        for (std::size_t k = 0; k < 3; ++k) {
            appendPoint(cornerPositions, *corners[k]);
            appendPoint(cornerNormals, cornerNormalsPresent ? normals[3 * f + k] : flat);
        }
    }
    return true;
}

void DrillMesh::draw() const {
    if (cornerPositions.empty()) return;
    // Client arrays must not be read as offsets into a buffer someone left bound.
    GLint boundBuffer = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundBuffer);
    if (boundBuffer != 0) glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, cornerPositions.data());
    glNormalPointer(GL_FLOAT, 0, cornerNormals.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(cornerPositions.size() / 3));
    glPopClientAttrib();
    if (boundBuffer != 0) glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(boundBuffer));
}

bool DrillMesh::fromAse(const AseMesh& mesh, DrillMesh& out, std::string* error) {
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
    if (!headRead || !readObject(headScene, 0, meshes.outerHead))
        missing = "Drilling_head_mesh could not be loaded!";
    else if (!readObject(headScene, 1, meshes.innerHead))
        missing = "Drilling_head_inner_mesh could not be loaded!";
    else if (!handleRead || !readObject(handleScene, 0, meshes.handle))
        missing = "Drilling_handle_mesh could not be loaded!";
    if (missing) return LoadResult::failure(missing);
    if (burRead) readObject(burScene, 0, meshes.flutedBur);
    out = std::move(meshes);
    return LoadResult::success();
}

}  // namespace tsr
