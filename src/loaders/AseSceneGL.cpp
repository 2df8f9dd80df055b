/*
 * Compiles the triangles of each geometry object into an OpenGL display list and keeps the list's
 * name in the object. A rebuild deletes the object's old list first. Indices are checked before
 * use: a face with a bad vertex index is dropped, while one with bad texture indices is still
 * drawn, without coordinates.
 */
#include <GL/glew.h>

#include "loaders/AseScene.h"

#include <algorithm>

namespace tsr {

namespace {

bool inside(const AseIndex3& idx, std::size_t size) {
    return std::all_of(idx.begin(), idx.end(),
                       [size](int i) { return i >= 0 && static_cast<std::size_t>(i) < size; });
}

}  // namespace

void AseScene::buildDisplayLists() {
    for (auto& object : geom_objects) {
        GeomObject& obj = *object;
        if (obj.display_list != 0) glDeleteLists(obj.display_list, 1);
        obj.display_list = glGenLists(1);
        glNewList(obj.display_list, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (std::size_t i = 0; i < obj.mesh_face_list.size(); ++i) {
            const AseIndex3& face = obj.mesh_face_list[i];
            if (!inside(face, obj.vertices.size())) continue;  // never read outside the lists
            const bool textured = has_texcoords && i < obj.texcoord_face_list.size() &&
                                  inside(obj.texcoord_face_list[i], obj.texcords.size());
            for (std::size_t k = 0; k < 3; ++k) {
                if (textured) {
                    const Float3& t = obj.texcords[obj.texcoord_face_list[i][k]];
                    glTexCoord2f(t[0], t[1]);
                }
                // Normals are not indexed but follow face order: face 2 takes entries 6, 7 and 8,
                // even when face 1 was skipped.
                if (3 * i + k < obj.vertex_normals.size()) glNormal3fv(obj.vertex_normals[3 * i + k].data());
                glVertex3fv(obj.vertices[face[k]].data());
            }
        }
        glEnd();
        glEndList();
    }
}

}  // namespace tsr
