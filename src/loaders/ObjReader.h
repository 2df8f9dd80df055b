#pragma once
// Reader of Wavefront OBJ meshes (the ear and the drape) with tangents and binormals in comment lines.
//
// Besides v, vt, vn and f (v/t/n form, first three corners kept), two comment lines carry one
// vector per texture coordinate:
//   "#  tangent x y z"    (any two characters after '#', then a word starting with 't')
//   "#  binormal x y z"   (the same with 'b')
#include "settings/LoadResult.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {

/// A triangle mesh with separate vertex, texture and normal indices; turned into a display list.
class ObjMesh {
public:
    int number_of_verts = 0;
    int number_of_faces = 0;  // faces kept; the debug file also counts the dropped ones
    int number_of_tex_coords = 0;
    int number_of_normals = 0;
    int number_of_tangents = 0;
    int number_of_binormals = 0;

    std::vector<float> vertices;    // 3 per vertex
    std::vector<float> normals;     // 3 per normal
    std::vector<float> tangents;    // 3 per tangent, indexed by texture index
    std::vector<float> binormals;   // 3 per binormal, indexed by texture index
    std::vector<float> tex_coords;  // 2 per texture coordinate
    /// 9 per face: v0 v1 v2, t0 t1 t2, n0 n1 n2, 0-based. Vertex indices are always valid;
    /// a texture or normal index is -1 when the file's index was outside its list.
    std::vector<int> faces;

    std::array<float, 3> center{};
    float radius = 0.0f;

    /// Compiles the faces into a display list (GL context current). Modes: 0 texture coordinate and
    /// vertex, 1 vertex only in black, 2 normal, texture coordinate and vertex, 3 as 2 plus tangent
    /// (unit 1) and binormal (unit 2). Returns 0 and compiles nothing for any other mode.
    unsigned int buildDisplayList(int mode) const;
    /// Frees every array (writes "deleting" to the debug file).
    void freeArrays();
};

/// Reads OBJ files one after the other into new meshes.
class ObjReader {
public:
    /// Reads the file into a new `mesh`. A file that cannot be opened fails (the message names it, the
    /// debug file says so too) and leaves `mesh` null; an empty or garbage file is a mesh without faces.
    LoadResult read_obj_file(const std::string& path, std::unique_ptr<ObjMesh>& mesh);
    /// A new mesh of text already in memory (tests, fuzzing); text cannot fail to parse.
    std::unique_ptr<ObjMesh> parse(std::string_view text);

    /// Appends one line to the shared debug file "obl_loaderfile.txt" (truncated on first use).
    static void debugLine(const std::string& line);

private:
    std::unique_ptr<ObjMesh> buildMesh();

    std::vector<std::array<float, 3>> vertices_;
    std::vector<std::array<float, 3>> normals_;
    std::vector<std::array<float, 3>> tangents_;
    std::vector<std::array<float, 3>> binormals_;
    std::vector<std::array<int, 9>> faces_;
    std::vector<std::array<float, 2>> tex_coords_;
};

}  // namespace tsr
