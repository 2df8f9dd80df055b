/*
 * Reads a scene from ASE text and turns its objects into plain meshes. load() fetches the file and
 * hands the text to parse(), which runs one Parser: a quick scan sets the content flags, then the
 * main pass goes word by word and the block readers fill lists owned by the scene. The readers
 * share the current word and the current_* pointers, so a nested block has to be entered through
 * the reader of its parent. Input a reader cannot accept throws Fatal, which parse() turns into a
 * failed LoadResult. extractMesh() then copies one object out, without its invalid faces.
 */
#include "loaders/AseScene.h"

#include "loaders/FileReading.h"
#include "loaders/TextScanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

namespace tsr {

namespace {

constexpr std::size_t kTokenLimit = 127;  // the original token buffer held 128 characters

// Thrown by the Parser's readers and caught in parse(), so a deeply nested reader can give up
// without passing error codes back through its callers.
struct Fatal {
    std::string message;
};

Float3 yUp(float x, float y, float z) {
    // Turns z-up coordinates into y-up ones by a quarter turn about x, which keeps the handedness:
    // (1, 2, 3) becomes (1, 3, -2).
    return {x, z, -y};
}

int strcmpSign(const std::string& a, const char* b) {
    // Reduces strcmp's result to a sign for the log. Equal strings also give 1, so the value only
    // means something after a mismatch.
    return std::strcmp(a.c_str(), b) < 0 ? -1 : 1;
}

}  // namespace

void AseScene::debugLine(const std::string& line) {
    static std::mutex mutex;
    // Opened and emptied on the first call in the process, then shared by all scenes; the mutex
    // keeps lines from different threads whole.
    static std::ofstream file("ASE_debug_output.txt", std::ios::out | std::ios::trunc);
    std::lock_guard lock(mutex);
    file << line << std::endl;
}

/// One pass over the text; every reader throws Fatal with the system's message.
struct AseScene::Parser {
    AseScene& scene;
    TextScanner in;
    std::string token;
    // The current_* pointers do not own anything. They point at objects held by unique_ptr in the
    // scene's lists, so they stay valid when a list grows.
    GeomObject* current_obj = nullptr;
    Material* current_material = nullptr;
    AseLight* current_light = nullptr;
    AseCamera* current_camera = nullptr;
    AseShape* current_shape = nullptr;
    AseAnimation* current_animation = nullptr;
    int shape_vertex_count = 0;

    Parser(AseScene& s, std::string_view text) : scene(s), in(text) {}

    bool next() { return in.word(token, kTokenLimit); }
    bool is(const char* keyword) const { return token == keyword; }

    int readInt() {
        int v = 0;
        // Reading a number leaves token alone, so the message names the last word read before it,
        // usually the keyword.
        if (!in.readInt(v)) throw Fatal{"unreadable number after " + token};
        return v;
    }
    float readFloat() {
        float v = 0.0f;
        if (!in.readFloat(v)) throw Fatal{"unreadable number after " + token};
        return v;
    }
    Float3 readFloat3() {
        const float x = readFloat();
        const float y = readFloat();
        return {x, y, readFloat()};
    }
    Float3 readPosition() {
        const Float3 p = readFloat3();
        // Used for whatever is a point or direction in space, including normals and transform
        // rows. Colours and texture coordinates go through readFloat3() instead, since swapping
        // their components would corrupt them.
        return yUp(p[0], p[1], p[2]);
    }
    std::string restOfLine() { return in.restOfLine(kTokenLimit); }

    void expectOpen(const char* message) {
        next();
        if (token == "{") return;
        debugLine("buf: " + token + " strcmp: " + std::to_string(strcmpSign(token, "{")));
        throw Fatal{message};
    }

    // Next token of a block; false at its "}". A file that ends inside a block is truncated.
    bool inBlock(const char* reader) {
        // The word just read stays in token for the caller's keyword tests. Words that no test
        // matches, such as the arguments of an unhandled keyword, are simply passed over by the
        // next call.
        if (!next()) throw Fatal{std::string("unexpected end of file in ") + reader};
        return token != "}";
    }

    void skipBlock(const char* reader) {
        // Stops at the first "}", so it is meant for blocks without further braces inside.
        while (inBlock(reader)) {
        }
    }

    void run() {
        scanContents();
        // Words outside the known keywords are ignored, braces included, so an object nested in an
        // unhandled outer block is still found. Running out of words here is the normal end,
        // unlike inside a block.
        while (next()) {
            if (is("*SCENE")) {
                read_SCENE();
            } else if (is("*MATERIAL_LIST")) {
                read_MATERIAL_LIST();
            } else if (is("*GEOMOBJECT")) {
                read_GEOM_OBJECT();
            } else if (is("*LIGHTOBJECT")) {
                read_LIGHTOBJECT();
            } else if (is("*CAMERAOBJECT")) {
                read_CAMERAOBJECT();
            } else if (is("*SHAPEOBJECT")) {
                read_SHAPEOBJECT();
            }
        }
    }

    void scanContents() {
        // Two separate searches, each stopping at its first hit, because the keywords may come in
        // either order. The flags describe the file as a whole, not a single object. The rewind
        // after each search matters: without the last one the main pass would start behind the
        // objects already scanned.
        while (next()) {
            if (!is("*MESH_NUMTVERTEX")) continue;
            int count = 0;
            in.readInt(count);  // an unreadable count is reported by the main pass
            debugLine("---------------texcoords present------------------- ");
            scene.has_texcoords = true;
            break;
        }
        in.rewind();
        while (next()) {
            if (!is("*MESH_NORMALS")) continue;
            debugLine("---------------normals present------------------- ");
            scene.has_normals = true;
            break;
        }
        in.rewind();
    }

    void read_SCENE() {
        expectOpen("no matching { in read_SCENE ");
        while (inBlock("read_SCENE")) {
            if (is("*SCENE_FIRSTFRAME")) {
                scene.first_frame = readInt();
            } else if (is("*SCENE_LASTFRAME")) {
                scene.last_frame = readInt();
            } else if (is("*SCENE_AMBIENT_STATIC")) {
                scene.ambient = readFloat3();
            } else if (is("*SCENE_BACKGROUND_STATIC")) {
                scene.background = readFloat3();
            }
        }
    }

    void read_MATERIAL_LIST() {
        expectOpen("no matching { in read_MATERIAL_LIST");
        next();
        if (!is("*MATERIAL_COUNT")) {
            debugLine("buf: " + token + " strcmp: " + std::to_string(strcmpSign(token, "*MATERIAL_COUNT")));
            throw Fatal{"no matching { in read_MATERIAL_LIST"};
        }
        scene.material_count = readInt();
        // The closing brace is left unread here; run() skips it as an unknown word.
        if (scene.material_count == 0) return;
        while (inBlock("read_MATERIAL_LIST")) {
            if (is("*MATERIAL")) read_MATERIAL();
        }
        // Checked only after the whole list is read, so a wrong count fails the load even if each
        // material in it was readable.
        if (scene.material_count < 0 ||
            scene.materials.size() != static_cast<std::size_t>(scene.material_count)) {
            debugLine("Error material count : " + std::to_string(scene.material_count) +
                      " material size : " + std::to_string(scene.materials.size()));
            throw Fatal{"material_count != materials.size()"};
        }
    }

    void read_MATERIAL() {
        scene.materials.push_back(std::make_unique<Material>());
        current_material = scene.materials.back().get();
        next();  // the material's index
        expectOpen("no matching { in read_MATERIAL");
        // one level of unhandled sub-blocks is skipped as a whole
        bool more = inBlock("read_MATERIAL");
        // The word after a keyword decides whether that keyword opened a block. An unhandled
        // keyword falls through the tests, the following "{" is then seen below, and skipBlock()
        // swallows everything to its "}". Otherwise that inner brace would be taken for the end of
        // the material.
        while (more) {
            if (is("*MATERIAL_AMBIENT")) {
                current_material->ambient = readFloat3();
            } else if (is("*MATERIAL_DIFFUSE")) {
                current_material->diffuse = readFloat3();
            } else if (is("*MATERIAL_SPECULAR")) {
                current_material->specular = readFloat3();
            } else if (is("*MATERIAL_TRANSPARENCY")) {
                current_material->transparency = readFloat();
            } else if (is("*MAP_DIFFUSE")) {
                read_MAP_DIFFUSE();
            }
            more = inBlock("read_MATERIAL");
            if (more && is("{")) {
                skipBlock("read_MATERIAL");
                more = inBlock("read_MATERIAL");
            }
        }
    }

    void read_MAP_DIFFUSE() {
        expectOpen("no matching { in MAP_DIFFUSE");
        while (inBlock("read_MAP_DIFFUSE")) {
            if (!is("*BITMAP")) continue;
            // For a blank followed by "wood.jpg" in quotes the rest has 11 characters, and
            // substr(2, 8) gives wood.jpg. An empty pair of quotes leaves 3 characters and counts
            // as no bitmap.
            const std::string rest = restOfLine();
            // drop the blank and opening quote in front and the closing quote behind
            current_material->bitmap = rest.size() > 3 ? rest.substr(2, rest.size() - 3) : std::string();
            current_material->has_bitmap = !current_material->bitmap.empty();
        }
    }

    void read_GEOM_OBJECT() {
        scene.geom_objects.push_back(std::make_unique<GeomObject>());
        current_obj = scene.geom_objects.back().get();
        expectOpen("no matching { read_GEOMOBJEC");
        while (inBlock("read_GEOM_OBJECT")) {
            if (is("*NODE_NAME")) {
                // The whole rest of the line is kept so that names with spaces survive. Name and
                // parent name are read the same way and can be compared directly, whereas
                // animations, cameras and shapes store a single word.
                current_obj->name = restOfLine();
            } else if (is("*NODE_PARENT")) {
                current_obj->parent_name = restOfLine();
            } else if (is("*NODE_TM")) {
                read_NODE_TM();
            } else if (is("*MESH")) {
                read_MESH();
            } else if (is("*MATERIAL_REF")) {
                current_obj->material_ref = readInt();
            } else if (is("*TM_ANIMATION")) {
                read_TM_ANIMATION();
            }
        }
    }

    // "*TM_ROW0".."*TM_ROW3" and "*TM_POS" into a row-major transform and a position.
    bool readTransformKeyword(std::array<float, 16>& m, Float3& position) {
        // Each row passes through yUp() by itself, so components change places within a row but
        // the rows keep their order. Row 3 holds the translation and gets the 1 in the last
        // column: "*TM_ROW3 1 2 3" fills m[12] to m[15] with 1, 3, -2, 1. Returns false for a word
        // it does not know, leaving both outputs untouched.
        for (int row = 0; row < 4; ++row) {
            const std::string key = "*TM_ROW" + std::to_string(row);
            if (token != key) continue;
            const Float3 r = readPosition();
            m[4 * row + 0] = r[0];
            m[4 * row + 1] = r[1];
            m[4 * row + 2] = r[2];
            m[4 * row + 3] = row == 3 ? 1.0f : 0.0f;
            return true;
        }
        if (!is("*TM_POS")) return false;
        position = readPosition();
        return true;
    }

    void read_NODE_TM() {
        expectOpen("no matching { read_NODE_TM");
        while (inBlock("read_NODE_TM")) readTransformKeyword(current_obj->transform, current_obj->position);
    }

    // Looks at the next word without consuming it.
    bool nextWordIs(const char* word) const {
        // The scanner is copied and only the copy advances, so the main pass keeps its place.
        TextScanner probe = in;
        std::string next;
        return probe.word(next, kTokenLimit) && next == word;
    }

    // The keyword after a count must follow at once.
    void expectKeyword(const char* keyword, const char* message) {
        next();
        if (!is(keyword)) throw Fatal{message};
    }

    void read_MESH() {
        expectOpen("no matching { read_MESH ");
        while (inBlock("read_MESH")) {
            if (is("*MESH_NUMVERTEX")) {
                // The counts live in the scene but belong to the mesh being read; the next mesh
                // overwrites them. They must be set before the matching list is read, because its
                // reader checks against them at the end.
                scene.vertex_count = readInt();
                expectKeyword("*MESH_NUMFACES", "no matching { MESH_NUMFACES ");
                scene.face_count = readInt();
                // With a count of zero the list may be absent. If it is there it is read all the
                // same, so that its "}" does not close the mesh block. This reader consumes its
                // own keyword, while the other lists are entered after theirs.
                if (scene.vertex_count > 0 || nextWordIs("*MESH_VERTEX_LIST")) read_MESH_VERTEX_LIST();
            } else if (is("*MESH_FACE_LIST")) {
                read_MESH_FACE_LIST();
            } else if (is("*MESH_NUMTVERTEX")) {
                scene.tex_count = readInt();
                expectKeyword("*MESH_TVERTLIST", "no matching { *MESH_TVERTLIST ");
                // an empty list is read too: its "}" would otherwise end the mesh block
                if (scene.tex_count > 0 || nextWordIs("{")) read_MESH_TVERTLIST();
            } else if (is("*MESH_NUMTVFACES")) {
                scene.tex_face_count = readInt();
                expectKeyword("*MESH_TFACELIST", "no matching { *MESH_TFACELIST ");
                // Read even for a count of zero, so an opening brace has to follow in any case.
                read_MESH_TFACELIST();
            } else if (is("*MESH_NORMALS")) {
                read_MESH_NORMALS();
            }
        }
    }

    static void checkCount(std::size_t size, int declared, const char* message) {
        // The match must be exact: too many entries fail the load just as too few do. A negative
        // count is refused before the cast would turn it into a huge unsigned number.
        if (declared < 0 || size != static_cast<std::size_t>(declared)) throw Fatal{message};
    }

    void read_MESH_VERTEX_LIST() {
        next();  // "*MESH_VERTEX_LIST"
        expectOpen("no matching { read_MESH_VERTEX_LIST ");
        while (inBlock("read_MESH_VERTEX_LIST")) {
            if (!is("*MESH_VERTEX")) continue;
            // The written index is read but not used. Face corners refer to positions in this
            // list, so the vertices have to stand in the file in index order.
            readInt();
            current_obj->vertices.push_back(readPosition());
        }
        checkCount(current_obj->vertices.size(), scene.vertex_count,
                   "current_obj->vertices.size() != vertex_count");
    }

    void read_MESH_FACE_LIST() {
        expectOpen("no matching { read_MESH_FACE_LIST() ");
        while (inBlock("read_MESH_FACE_LIST")) {
            if (!is("*MESH_FACE")) continue;
            next();  // "0:"
            AseIndex3 face{};
            // The labels are separate words and are stepped over, so "A: 0 B: 1 C: 2" gives {0, 1,
            // 2}. Whatever follows on the line, such as edge flags, is ignored by the outer loop.
            for (int& corner : face) {
                next();  // "A:", "B:", "C:"
                corner = readInt();
            }
            current_obj->mesh_face_list.push_back(face);
        }
        checkCount(current_obj->mesh_face_list.size(), scene.face_count,
                   "current_obj->mesh_face_list.size() != face_count");
    }

    void read_MESH_TVERTLIST() {
        expectOpen("no matching { read_MESH_TVERTLIST() ");
        while (inBlock("read_MESH_TVERTLIST")) {
            if (!is("*MESH_TVERT")) continue;
            readInt();
            const Float3 t = readFloat3();
            // The second coordinate is negated: (0.25, 0.75, 0) becomes (0.25, -0.75, 0). With a
            // repeating texture this equals the flip 1 - v, here 0.25.
            current_obj->texcords.push_back({t[0], -t[1], t[2]});
        }
        checkCount(current_obj->texcords.size(), scene.tex_count,
                   "current_obj->texcords.size() != tex_count");
    }

    void read_MESH_TFACELIST() {
        expectOpen("no matching { read_MESH_TFACELIST(() ");
        while (inBlock("read_MESH_TFACELIST")) {
            if (!is("*MESH_TFACE")) continue;
            readInt();
            AseIndex3 face{};
            // No labels between the corners here, unlike in the mesh face list. Entry i belongs to
            // mesh face i, and extractMesh() pairs them by that position.
            for (int& corner : face) corner = readInt();
            current_obj->texcoord_face_list.push_back(face);
        }
        checkCount(current_obj->texcoord_face_list.size(), scene.tex_face_count,
                   "current_obj->texcoord_face_list.size() != tex_face_count");
    }

    void read_MESH_NORMALS() {
        expectOpen("no matching { read_MESH_NORMALS ");
        while (inBlock("read_MESH_NORMALS")) {
            if (is("*MESH_FACENORMAL")) {
                readInt();
                current_obj->face_normals.push_back(readPosition());
            } else if (is("*MESH_VERTEXNORMAL")) {
                // The vertex index is dropped and only the order is kept. extractMesh() expects
                // three of these per face, in face order, so the normal of corner k of face i is
                // entry 3 * i + k.
                readInt();
                current_obj->vertex_normals.push_back(readPosition());
            }
        }
    }

    void read_TM_ANIMATION() {
        debugLine("read animation");
        expectOpen("no matching { in read_TM_ANIMATION()");
        // Animations are collected in the scene rather than in the object being read; their name
        // is the only link back to it.
        scene.animations.push_back(std::make_unique<AseAnimation>());
        current_animation = scene.animations.back().get();
        while (inBlock("read_TM_ANIMATION")) {
            if (is("*NODE_NAME")) {
                next();
                current_animation->name = token;
            } else if (is("*CONTROL_POS_TRACK")) {
                read_CONTROL_POS_TRACK();
            } else if (is("*CONTROL_ROT_TRACK")) {
                read_CONTROL_ROT_TRACK();
            }
        }
    }

    void read_CONTROL_POS_TRACK() {
        expectOpen("no matching { read_CONTROL_POS_TRACK() ");
        while (inBlock("read_CONTROL_POS_TRACK")) {
            if (!is("*CONTROL_POS_SAMPLE")) continue;
            // times and positions run in parallel, so each sample must add to both. If the
            // position is unreadable the lists differ by one, but then the whole load fails.
            current_animation->times.push_back(readInt());
            current_animation->positions.push_back(readPosition());
        }
    }

    void read_CONTROL_ROT_TRACK() {
        expectOpen("no matching { read_CONTROL_ROT_TRACK() ");
        while (inBlock("read_CONTROL_ROT_TRACK")) {
            if (!is("*CONTROL_ROT_SAMPLE")) continue;
            // Rotation samples are read and not stored. Their five numbers still have to be valid,
            // or the load fails.
            readInt();
            for (int i = 0; i < 4; ++i) readFloat();
        }
    }

    void read_LIGHTOBJECT() {
        scene.lights.push_back(std::make_unique<AseLight>());
        current_light = scene.lights.back().get();
        expectOpen("no matching { in read_LIGHTOBJECT");
        while (inBlock("read_LIGHTOBJECT")) {
            if (is("*NODE_TM")) {
                read_LIGHT_NODE_TM();
            } else if (is("*LIGHT_SETTINGS")) {
                read_LIGHT_SETTINGS();
            }
        }
    }

    void read_LIGHT_NODE_TM() {
        expectOpen("no matching { read_LIGHT_NODE_TM() ");
        while (inBlock("read_LIGHT_NODE_TM")) {
            // Only the position of a light is taken; the rows of its transform are passed over.
            if (is("*TM_POS")) current_light->position = readPosition();
        }
    }

    void read_LIGHT_SETTINGS() {
        expectOpen("no matching { read_LIGHT_SETTINGS() ");
        while (inBlock("read_LIGHT_SETTINGS")) {
            if (is("*LIGHT_COLOR")) {
                current_light->colour = readFloat3();
            } else if (is("*LIGHT_INTENS")) {
                current_light->intensity = readFloat();
            }
        }
    }

    void read_CAMERAOBJECT() {
        scene.cameras.push_back(std::make_unique<AseCamera>());
        current_camera = scene.cameras.back().get();
        expectOpen("no matching { in read_CAMERAOBJECT");
        while (inBlock("read_CAMERAOBJECT")) {
            if (is("*NODE_NAME")) {
                next();
                current_camera->name = token;
            } else if (is("*CAMERA_TYPE")) {
                next();
                // "Free" gives 0 and any other word gives 1.
                current_camera->type = token == "Free" ? 0 : 1;
            } else if (is("*NODE_TM")) {
                read_CAMERA_NODE_TM();
            } else if (is("*CAMERA_SETTINGS")) {
                read_CAMERA_SETTINGS();
            }
        }
    }

    void read_CAMERA_NODE_TM() {
        expectOpen("no matching { read_CAMERA_NODE_TM() ");
        // Starts again from the default transform of a GeomObject, so rows missing in this block
        // keep their default and a second block in the same camera does not mix with the first.
        current_camera->transform = GeomObject{}.transform;
        while (inBlock("read_CAMERA_NODE_TM"))
            readTransformKeyword(current_camera->transform, current_camera->position);
    }

    void read_CAMERA_SETTINGS() {
        expectOpen("no matching { read_CAMERA_SETTINGS() ");
        skipBlock("read_CAMERA_SETTINGS");
    }

    void read_SHAPEOBJECT() {
        scene.shapes.push_back(std::make_unique<AseShape>());
        current_shape = scene.shapes.back().get();
        // Reset for each shape, so a line without its own count is not measured against the count
        // of the shape before.
        shape_vertex_count = 0;
        expectOpen("no matching { in read_SHAPEOBJECT()");
        while (inBlock("read_SHAPEOBJECT")) {
            if (is("*NODE_NAME")) {
                next();
                current_shape->name = token;
            } else if (is("*NODE_TM")) {
                read_SHAPE_NODE_TM();
            } else if (is("*SHAPE_LINE")) {
                read_SHAPE_LINE();
            }
        }
    }

    void read_SHAPE_NODE_TM() {
        expectOpen("no matching { read_SHAPE_NODE_TM() ");
        // The transform of a shape is not kept; its points are stored with no more than the change
        // of axes.
        skipBlock("read_SHAPE_NODE_TM");
    }

    void read_SHAPE_LINE() {
        next();  // the line's index
        expectOpen("no matching { read_SHAPE_LINE() ");
        while (inBlock("read_SHAPE_LINE")) {
            if (is("*SHAPE_VERTEXCOUNT")) {
                shape_vertex_count = readInt();
            } else if (is("*SHAPE_VERTEX_KNOT") || is("*SHAPE_VERTEX_INTERP")) {
                // The knot's index is skipped as a plain word. Knots and interpolated points go
                // into the same list in file order.
                next();
                current_shape->points.push_back(readPosition());
            }
        }
        // A mismatch is only logged and the points stay, whereas a wrong count in a mesh list
        // fails the load.
        if (shape_vertex_count < 0 ||
            current_shape->points.size() != static_cast<std::size_t>(shape_vertex_count))
            debugLine("error shape vertex count not matching! ");
    }
};

AseScene::AseScene() = default;
AseScene::~AseScene() = default;

LoadResult AseScene::load(const std::string& path) {
    std::string text;
    std::string why;
    // Files beyond the size limit or unreadable ones end here, with the reason in the result. The
    // parser only views the text, which is why it has to stay alive until parse() returns.
    if (!readWholeFile(path, text, kMaxMeshFileBytes, &why)) {
        debugLine("filename:" + path);
        debugLine("could not open ASE file !");
        return LoadResult::failure("could not open ASE file " + path + " (" + why + ")");
    }
    return parse(text, path);
}

namespace {

void computeBounds(GeomObject& obj) {
    // The centre is the mean of the vertices, not the middle of their box, and the deviations are
    // the largest distances from it on each axis. For (0, 0, 0) and (4, 2, 0) the centre is (2, 1,
    // 0), the deviations are (2, 1, 0) and the last value is 0.5 * 2 = 1. Without vertices all
    // seven values are 0, as the division is skipped.
    Float3 centre{};
    for (const Float3& v : obj.vertices)
        for (int a = 0; a < 3; ++a) centre[a] += v[a];
    if (!obj.vertices.empty())
        for (float& c : centre) c /= static_cast<float>(obj.vertices.size());
    Float3 deviation{};
    for (const Float3& v : obj.vertices)
        for (int a = 0; a < 3; ++a) deviation[a] = std::max(deviation[a], std::fabs(v[a] - centre[a]));
    obj.bounds = {centre[0],
                  centre[1],
                  centre[2],
                  deviation[0],
                  deviation[1],
                  deviation[2],
                  0.5f * std::max({deviation[0], deviation[1], deviation[2]})};
}

}  // namespace

LoadResult AseScene::parse(std::string_view text, const std::string& source) {
    debugLine("parsing has begun");
    // The parser appends to the scene's lists and nothing clears them first, so use a fresh
    // AseScene for each text. After a failure the lists keep what was read up to that point, and
    // parsed is not set.
    Parser parser(*this, text);
    try {
        parser.run();
    } catch (const Fatal& fatal) {
        LoadResult failure =
            LoadResult::failure(source.empty() ? fatal.message : source + ": " + fatal.message);
        debugLine("Error message: " + failure.message);
        std::cout << "Error message: " << failure.message << std::endl;
        return failure;
    }
    parsed = true;
    // Bounds need the complete vertex lists, so they are computed only after a successful run;
    // extractMesh() just copies them.
    for (auto& obj : geom_objects) computeBounds(*obj);
    return LoadResult::success();
}

std::unique_ptr<AseMesh> AseScene::extractMesh(unsigned int index) const {
    // An index past the end gives nullptr, which callers have to test for. The returned mesh holds
    // copies and does not depend on the scene afterwards.
    if (index >= geom_objects.size()) return nullptr;
    const GeomObject& obj = *geom_objects[index];
    auto mesh = std::make_unique<AseMesh>();
    mesh->vertices.reserve(obj.vertices.size());
    // All vertices are copied, even those no face uses, so the face indices stay valid without
    // renumbering.
    for (const Float3& v : obj.vertices) mesh->vertices.emplace_back(v[0], v[1], v[2]);
    mesh->texcoords.reserve(obj.texcords.size());
    for (const Float3& t : obj.texcords) mesh->texcoords.push_back({t[0], t[1]});

    const auto inside = [](const AseIndex3& idx, std::size_t size) {
        return std::all_of(idx.begin(), idx.end(),
                           [size](int i) { return i >= 0 && static_cast<std::size_t>(i) < size; });
    };
    // Faces that name a missing vertex are dropped with their corner normals, so every consumer
    // can index the vertex list without checks.
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < obj.mesh_face_list.size(); ++i) {
        if (!inside(obj.mesh_face_list[i], obj.vertices.size())) {
            ++dropped;
            continue;
        }
        AseFace face;
        face.vertex = obj.mesh_face_list[i];
        // Both side lists are looked up with i, the face's place in the file, not its place in the
        // output. A missing or invalid texture face does not drop the face; it keeps the default
        // texcoord of AseFace.
        if (i < obj.texcoord_face_list.size() && inside(obj.texcoord_face_list[i], obj.texcords.size()))
            face.texcoord = obj.texcoord_face_list[i];
        // Tests the last of the three corners: with 6 normals face 1 uses entries 3 to 5, and face
        // 2 would need entry 8 and gets none. Normals are appended only for kept faces, so if face
        // 1 of 3 is dropped, those of face 2 move up to entries 3 to 5 and still match the output
        // order.
        if (3 * i + 2 < obj.vertex_normals.size())
            for (std::size_t k = 0; k < 3; ++k) {
                const Float3& n = obj.vertex_normals[3 * i + k];
                mesh->normals.emplace_back(n[0], n[1], n[2]);
            }
        mesh->faces.push_back(std::move(face));
    }
    if (dropped > 0)
        debugLine("faces dropped in extractMesh (vertex index outside the list): " + std::to_string(dropped));
    // These bounds cover the full vertex list, whether or not faces were dropped.
    mesh->bounds = obj.bounds;
    mesh->loaded = true;
    return mesh;
}

}  // namespace tsr
