/*
 * Compiles a mesh into a new display list, with `mode` choosing the attributes sent. Mode 0 sends
 * texture coordinates, 1 only positions in black, 2 adds normals to mode 0, and 3 also tangents
 * and binormals on texture units 1 and 2. The caller owns the returned list; 0 means the mode was
 * out of range.
 */
#include <GL/glew.h>

#include "loaders/ObjReader.h"

namespace tsr {

unsigned int ObjMesh::buildDisplayList(int mode) const {
    if (mode < 0 || mode > 3) return 0;
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    if (mode == 1) glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    const std::size_t faceCount = faces.size() / 9;
    // a -1 index (outside its list) leaves that attribute out; vertex indices are always valid
    const auto has = [](int index, const std::vector<float>& array, std::size_t width) {
        return index >= 0 && (static_cast<std::size_t>(index) + 1) * width <= array.size();
    };
    for (std::size_t f = 0; f < faceCount; ++f) {
        const int* face = &faces[9 * f];
        if (!has(face[0], vertices, 3) || !has(face[1], vertices, 3) || !has(face[2], vertices, 3)) continue;
        for (int k = 0; k < 3; ++k) {
            // Nine ints per face: three vertex, three texture, then three normal indices. Tangents
            // and binormals share the texture index.
            const int v = face[k], t = face[3 + k], n = face[6 + k];
            if (mode >= 2 && has(n, normals, 3)) glNormal3fv(&normals[3 * n]);
            if (mode != 1 && has(t, tex_coords, 2)) glTexCoord2fv(&tex_coords[2 * t]);
            if (mode == 3) {
                if (has(t, tangents, 3)) glMultiTexCoord3fv(GL_TEXTURE1, &tangents[3 * t]);
                if (has(t, binormals, 3)) glMultiTexCoord3fv(GL_TEXTURE2, &binormals[3 * t]);
            }
            glVertex3fv(&vertices[3 * v]);
        }
    }
    glEnd();
    glEndList();
    return list;
}

}  // namespace tsr
