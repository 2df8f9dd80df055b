/*
 * Turns Wavefront OBJ text into an ObjMesh of flat arrays. read_obj_file loads the file and hands
 * its text to parse, which sorts the lines into the reader's member lists; buildMesh then checks
 * the face indices against those lists, flattens them into the mesh and empties them. Because the
 * lists are shared between parse and buildMesh, one ObjReader can work on one text at a time.
 * Progress and drop counts go to a debug file shared by the whole process.
 */
#include "loaders/ObjReader.h"

#include "loaders/FileReading.h"
#include "loaders/TextScanner.h"
#include "settings/Log.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tsr {

// The function-local statics are set up by the first call, in a thread-safe way, so the file is
// truncated once and then stays open. The lock keeps lines from different threads whole, and
// std::endl flushes each one so that it survives a later crash.
void ObjReader::debugLine(const std::string& line) {
    static std::mutex mutex;
    static std::ofstream file("obl_loaderfile.txt", std::ios::out | std::ios::trunc);
    std::lock_guard lock(mutex);
    file << line << std::endl;
}

namespace {

std::string join(const char* text, auto value) {
    std::ostringstream s;
    s << text << value;
    return s.str();
}

// Reads up to N floats; missing ones stay 0 so that a short line still keeps the indexing of later lines.
template <std::size_t N>
std::array<float, N> readFloats(TextScanner& line) {
    std::array<float, N> v{};
    // Stops at the first unreadable value: "1.5 abc 2" gives 1.5, 0, 0, because the 2 is not
    // tried.
    for (float& x : v)
        if (!line.readFloat(x)) break;
    return v;
}

// "%d/%d/%d %d/%d/%d %d/%d/%d" within one line; unread indices stay 0 (-1 after the decrement).
std::array<int, 9> readFace(TextScanner& line) {
    std::array<int, 9> raw{};
    for (int corner = 0; corner < 3; ++corner) {
        bool complete = true;
        for (int part = 0; part < 3 && complete; ++part) {
            // The slash must follow the number directly. "f 1 2 3" and "f 1//3 ..." both stop in
            // the first corner, which leaves the other two vertex indices at -1, so buildMesh
            // drops the face.
            if (part > 0 && line.get() != '/') {
                complete = false;
                break;
            }
            int value = 0;
            if (!line.readInt(value)) {
                complete = false;
                break;
            }
            // Groups by kind instead of by corner: "5/6/7 8/9/10 11/12/13" is stored as 5 8 11, 6
            // 9 12, 7 10 13.
            raw[part * 3 + corner] = value;
        }
        if (!complete) break;
    }
    std::array<int, 9> face{};
    // OBJ counts from 1 and the lists from 0, so the 5 above becomes 4 and an unread 0 becomes an
    // index outside every list.
    for (int i = 0; i < 9; ++i) face[i] = raw[i] - 1;
    return face;
}

// The remainder of a comment line after its first blank.
void skipPastBlank(TextScanner& line) {
    // Without a blank this runs to the end of the line; the caller's readFloats then yields zeros,
    // and an entry is still stored.
    for (int c = line.get(); c != TextScanner::End && c != ' '; c = line.get()) {
    }
}

}  // namespace

LoadResult ObjReader::read_obj_file(const std::string& path, std::unique_ptr<ObjMesh>& mesh) {
    mesh.reset();
    std::string text;
    std::string why;
    if (!readWholeFile(path, text, kMaxMeshFileBytes, &why)) {
        debugLine("file not loaded in read_obj_file(char *filename)");
        LoadResult failure = LoadResult::failure("could not open OBJ file " + path + " (" + why + ")");
        Log::instance().line() << failure.message;
        return failure;
    }
    // parse returns a mesh for any text, so the result is used below without a null check.
    mesh = parse(text);
    // an empty or garbage file is still a mesh, but one that draws nothing: say which file it was
    if (mesh->number_of_faces == 0)
        Log::instance().line() << "OBJ file " << path << " holds no faces (" << mesh->number_of_verts
                               << " vertices read): the mesh draws nothing";
    return LoadResult::success();
}

std::unique_ptr<ObjMesh> ObjReader::parse(std::string_view text) {
    // buildMesh also empties the lists, but a parse cut short by an exception would leave entries
    // that shift the indices of the next mesh.
    vertices_.clear();
    normals_.clear();
    tangents_.clear();
    binormals_.clear();
    faces_.clear();
    tex_coords_.clear();

    // Each line is scanned on its own, so a short or malformed line never consumes the next one.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline ends at the text's end; start then becomes size + 1 and
        // the loop stops.
        if (end == std::string_view::npos) end = text.size();
        TextScanner line(text.substr(start, end - start));
        start = end + 1;

        // Leading blanks are not skipped, so an indented line matches no case and is ignored.
        const int c = line.get();
        if (c == '#') {
            // For "#  tangent 1 0 0" the two blanks go here, d is 't', skipPastBlank eats "angent
            // " and 1 0 0 remains. With a single blank d would be 'a' and the line is ignored.
            line.get();
            line.get();
            const int d = line.get();
            if (d == 't' || d == 'b') {
                skipPastBlank(line);
                (d == 't' ? tangents_ : binormals_).push_back(readFloats<3>(line));
            } else if (d == 'v') {
                // These entries share one list with the plain "vt" lines, so file order decides
                // their index.
                skipPastBlank(line);
                tex_coords_.push_back(readFloats<2>(line));
            }
        } else if (c == 'f') {
            faces_.push_back(readFace(line));
        } else if (c == 'v') {
            const int e = line.get();
            if (e == ' ' || e == '\t') {
                vertices_.push_back(readFloats<3>(line));
            } else if (e == 'n') {
                if (line.get() == ' ') normals_.push_back(readFloats<3>(line));
            } else if (e == 't') {
                tex_coords_.push_back(readFloats<2>(line));
            }
        }
    }
    return buildMesh();
}

std::unique_ptr<ObjMesh> ObjReader::buildMesh() {
    auto mesh = std::make_unique<ObjMesh>();
    debugLine(join("number_of_faces read ", faces_.size()));
    debugLine(join("number_of_verts read ", vertices_.size()));
    debugLine(join("number_of_tex_coords read ", tex_coords_.size()));
    debugLine(join("number_of_normals read ", normals_.size()));
    debugLine(join("number of tangents read ", tangents_.size()));
    debugLine(join("number of binormals read ", binormals_.size()));

    // The element size comes from the first entry, hence the test for an empty list: 100 vertices
    // reserve 300 floats.
    const auto flatten = [](const auto& list, std::vector<float>& out) {
        out.reserve(list.size() * (list.empty() ? 0 : list[0].size()));
        for (const auto& item : list) out.insert(out.end(), item.begin(), item.end());
    };
    flatten(vertices_, mesh->vertices);
    flatten(normals_, mesh->normals);
    flatten(tangents_, mesh->tangents);
    flatten(binormals_, mesh->binormals);
    flatten(tex_coords_, mesh->tex_coords);

    // Indices outside the lists are never kept: a face without all its vertices is dropped, a missing
    // texture coordinate or normal becomes -1 and is left out when the list is built.
    const auto inside = [](int i, std::size_t size) { return i >= 0 && static_cast<std::size_t>(i) < size; };
    std::size_t droppedFaces = 0, droppedTex = 0, droppedNormals = 0;
    mesh->faces.reserve(faces_.size() * 9);
    // The loop takes a copy, so setting indices to -1 leaves faces_ as read.
    for (std::array<int, 9> face : faces_) {
        if (!inside(face[0], vertices_.size()) || !inside(face[1], vertices_.size()) ||
            !inside(face[2], vertices_.size())) {
            ++droppedFaces;
            continue;
        }
        // Slots 3 to 5 hold texture indices and 6 to 8 normals. The counters count corners, not
        // faces: a kept face in a file without normals adds 3 to droppedNormals.
        for (int k = 3; k < 6; ++k)
            if (!inside(face[k], tex_coords_.size())) {
                face[k] = -1;
                ++droppedTex;
            }
        for (int k = 6; k < 9; ++k)
            if (!inside(face[k], normals_.size())) {
                face[k] = -1;
                ++droppedNormals;
            }
        mesh->faces.insert(mesh->faces.end(), face.begin(), face.end());
    }
    if (droppedFaces > 0) debugLine(join("faces dropped, vertex index outside the list ", droppedFaces));
    if (droppedTex > 0) debugLine(join("texture indices dropped, outside the list ", droppedTex));
    if (droppedNormals > 0) debugLine(join("normal indices dropped, outside the list ", droppedNormals));

    mesh->number_of_faces = static_cast<int>(mesh->faces.size() / 9);
    mesh->number_of_verts = static_cast<int>(vertices_.size());
    mesh->number_of_tex_coords = static_cast<int>(tex_coords_.size());
    mesh->number_of_normals = static_cast<int>(normals_.size());
    mesh->number_of_tangents = static_cast<int>(tangents_.size());
    mesh->number_of_binormals = static_cast<int>(binormals_.size());

    // sum in double: large meshes would otherwise lose the centre to rounding
    double sum[3] = {0.0, 0.0, 0.0};
    // The radius is the largest absolute coordinate, measured from the origin and not from the
    // centre: a lone vertex (3, -4, 0) gives 4, not 5.
    float radius = 0.0f;
    for (const auto& v : vertices_)
        for (int a = 0; a < 3; ++a) {
            sum[a] += v[a];
            radius = std::max(radius, std::fabs(v[a]));
        }
    // Without vertices the division is skipped and the centre keeps its initial zeros.
    if (!vertices_.empty())
        for (int a = 0; a < 3; ++a)
            mesh->center[a] = static_cast<float>(sum[a] / static_cast<double>(vertices_.size()));
    mesh->radius = radius;
    std::ostringstream centre;
    centre << "center " << mesh->center[0] << " " << mesh->center[1] << " " << mesh->center[2];
    debugLine(centre.str());
    debugLine(join(" radius ", mesh->radius));

    vertices_.clear();
    normals_.clear();
    tangents_.clear();
    binormals_.clear();
    faces_.clear();
    tex_coords_.clear();
    return mesh;
}

// clear alone keeps the capacity; shrink_to_fit asks for the memory back. The counters, center and
// radius are not touched.
void ObjMesh::freeArrays() {
    ObjReader::debugLine("deleting");
    for (auto* array : {&vertices, &normals, &tangents, &binormals, &tex_coords}) {
        array->clear();
        array->shrink_to_fit();
    }
    faces.clear();
    faces.shrink_to_fit();
}

}  // namespace tsr
