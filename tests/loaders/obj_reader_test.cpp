/*
 * Feeds OBJ text to ObjReader, as strings through parse and as files through read_obj_file, and
 * compares the resulting ObjMesh with arrays, counts, centre and radius worked out by hand.
 * Indices in the text start at 1 and those in the mesh at 0. Much of what the reader reports is
 * visible only in obl_loaderfile.txt and logfile.txt, so several tests read these back after the
 * call and search them for exact wording.
 */
#include "loaders/ObjReader.h"

#include "LoaderTestUtil.h"

#include <gtest/gtest.h>

namespace tsr {
namespace {

using test::readWholeFile;

// Each face takes nine ints grouped by kind, not by corner: three vertex, then three texture, then
// three normal indices. There is no range check, so assert number_of_faces before calling this
// with i.
std::vector<int> face(const ObjMesh& mesh, int i) {
    return std::vector<int>(mesh.faces.begin() + 9 * i, mesh.faces.begin() + 9 * i + 9);
}

TEST(ObjReader, ReadsVerticesFacesTexturesNormalsAndTangents) {
    const char* text =
        "# mesh written for the test\n"
        "mtllib none.mtl\n"
        "v 1 -5 0\n"
        "v 2 0 0\n"
        "v\t0 1 0.5\n"
        "vt 0.25 0.75 0.5\n"  // the third value is dropped
        "#  tangent 1 0 0\n"
        "#  binormal 0 1 0\n"
        "vt 1 0\n"
        "#  tangent 0 0 1\n"
        "#  binormal 0 -1 0\n"
        "vn 0 0 1\n"
        "vn 0 1 0\n"
        "vt 0.5 0.5\n"
        "vn 1 0 0\n"
        "g group\n"
        "usemtl none\n"
        "f 1/1/1 2/2/2 3/3/3\n"
        "f 3/2/1 2/1/2 1/2/1 2/2/2\n";  // a quad keeps its first three corners
    ObjReader reader;
    auto mesh = reader.parse(text);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->number_of_verts, 3);
    EXPECT_EQ(mesh->number_of_tex_coords, 3);
    EXPECT_EQ(mesh->number_of_normals, 3);
    EXPECT_EQ(mesh->number_of_tangents, 2);
    EXPECT_EQ(mesh->number_of_binormals, 2);
    ASSERT_EQ(mesh->number_of_faces, 2);
    EXPECT_EQ(face(*mesh, 0), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    // Corners 3/2/1, 2/1/2 and 1/2/1 become vertices 2 1 0, textures 1 0 1 and normals 0 1 0; the
    // fourth corner leaves no trace.
    EXPECT_EQ(face(*mesh, 1), (std::vector<int>{2, 1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(mesh->vertices, (std::vector<float>{1, -5, 0, 2, 0, 0, 0, 1, 0.5f}));
    EXPECT_EQ(mesh->tex_coords, (std::vector<float>{0.25f, 0.75f, 1, 0, 0.5f, 0.5f}));
    EXPECT_EQ(mesh->normals, (std::vector<float>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(mesh->tangents, (std::vector<float>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(mesh->binormals, (std::vector<float>{0, 1, 0, 0, -1, 0}));
    EXPECT_FLOAT_EQ(mesh->center[0], 1.0f);
    // The centre is the mean of the vertices: (-5 + 0 + 1) / 3 in y.
    EXPECT_FLOAT_EQ(mesh->center[1], -4.0f / 3.0f);
    // The radius is the largest absolute coordinate, here |-5|, and not the distance from the
    // centre, which would be about 3.67.
    EXPECT_FLOAT_EQ(mesh->radius, 5.0f);
}

TEST(ObjReader, CentreRadiusAndDebugLines) {
    ObjReader reader;
    auto mesh = reader.parse("v 1 -5 0\nv 2 0 0\n");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->center, (std::array<float, 3>{1.5f, -2.5f, 0.0f}));
    EXPECT_FLOAT_EQ(mesh->radius, 5.0f);
    // Called before the log is read, because the text expected below runs on past the radius to
    // the line "deleting".
    mesh->freeArrays();
    EXPECT_TRUE(mesh->vertices.empty());
    const std::string debug = readWholeFile("obl_loaderfile.txt");
    EXPECT_NE(debug.find("number_of_faces read 0\nnumber_of_verts read 2\nnumber_of_tex_coords read 0\n"
                         "number_of_normals read 0\nnumber of tangents read 0\nnumber of binormals read 0\n"
                         "center 1.5 -2.5 0\n radius 5\ndeleting\n"),
              std::string::npos)
        << debug;

    // With no vertices a plain mean would be 0 / 0; NaN compares unequal to 0, so these checks
    // also prove that the reader avoids that division.
    auto empty = reader.parse("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->center, (std::array<float, 3>{}));
    EXPECT_EQ(empty->radius, 0.0f);
}

TEST(ObjReader, EmptyAndShortLinesDoNotSwallowTheNextLine) {
    ObjReader reader;
    auto mesh = reader.parse(
        "v 0 0 0\n"
        "\n"
        "v 1 0 0\n"  // right after an empty line
        "#\n"
        "v 2 0 0\n"  // right after a bare comment mark
        "v\n"
        "v 3 0 0\r\n"
        "\r\n"
        "v 4 0 0 1\n"  // a fourth (weight) value is ignored
        "f 1/1/1 2/1/1\n"
        "v 5 0 0\n"       // after a face with too few corners
        "# vertices 5\n"  // a comment that is not a vector line
        "v 6 0 0");
    ASSERT_TRUE(mesh);
    // An assertion, since the loop below reads vertices up to index 18.
    ASSERT_EQ(mesh->number_of_verts, 7);
    // The x values number the vertices in text order, so a swallowed or extra line shows up as a
    // shift from its position onwards. The last vertex also has no newline after it.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mesh->vertices[3 * i], static_cast<float>(i)) << i;
    EXPECT_EQ(mesh->number_of_tex_coords, 0);
}

TEST(ObjReader, IndicesOutsideTheListsAreDroppedAndCounted) {
    ObjReader reader;
    auto mesh = reader.parse(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
        "f 1/1/1 2/1/1 9/1/1\n"  // vertex 9 does not exist: dropped
        "f 1/1/1 2/5/1 3/1/3\n"  // texture 5 and normal 3 do not exist: left out
        "f 1 2 3\n"              // not in v/t/n form: unreadable indices, dropped
        "f 0/1/1 1/1/1 2/1/1\n"  // index 0 is before the first vertex: dropped
        "f -1/1/1 1/1/1 2/1/1\n");
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->number_of_faces, 1);
    // Only the second face survives. A bad texture or normal index becomes -1 in its own slot, so
    // users of the mesh must test for -1 before looking one up.
    EXPECT_EQ(face(*mesh, 0), (std::vector<int>{0, 1, 2, 0, -1, 0, 0, 0, -1}));
    const std::string debug = readWholeFile("obl_loaderfile.txt");
    // The count read includes the dropped faces: 5 read less 4 dropped leaves the 1 in the mesh.
    EXPECT_NE(debug.find("number_of_faces read 5\n"), std::string::npos);
    EXPECT_NE(debug.find("faces dropped, vertex index outside the list 4\n"), std::string::npos);
    EXPECT_NE(debug.find("texture indices dropped, outside the list 1\n"), std::string::npos);
    EXPECT_NE(debug.find("normal indices dropped, outside the list 1\n"), std::string::npos);
}

TEST(ObjReader, ReadsFilesInTurnAndReportsAMissingOne) {
    test::writeWholeFile("a.obj", "v 1 1 1\nv 2 2 2\nv 3 3 3\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
    test::writeWholeFile("b.obj", "v 7 7 7\n");
    ObjReader reader;
    std::unique_ptr<ObjMesh> a, b;
    ASSERT_TRUE(reader.read_obj_file("a.obj", a));
    ASSERT_TRUE(reader.read_obj_file("b.obj", b));
    ASSERT_TRUE(a && b);
    // Checked after the second read, so the first mesh must not share its data with the reader.
    EXPECT_EQ(a->number_of_faces, 1);
    EXPECT_EQ(b->number_of_verts, 1);  // the first file's lists were emptied
    EXPECT_EQ(b->number_of_faces, 0);

    // a failed read into a mesh that already holds one must not leave the old mesh behind
    for (const char* path : {"../Data", "missing.obj"}) {
        const LoadResult read = reader.read_obj_file(path, a);
        EXPECT_FALSE(read) << path;
        EXPECT_EQ(a, nullptr) << path;
        EXPECT_NE(read.message.find(std::string("could not open OBJ file ") + path), std::string::npos)
            << read.message;
        // The failed read left the pointer null; without a new mesh the next path would start from
        // null and prove nothing about clearing.
        a = std::make_unique<ObjMesh>();
    }
    EXPECT_NE(readWholeFile("obl_loaderfile.txt").find("file not loaded in read_obj_file(char *filename)\n"),
              std::string::npos);
}

TEST(ObjReader, AnEmptyOrGarbageFileIsNamedInTheLog) {
    const struct {
        const char* path;
        // A string with an explicit length, because the garbage contains zero bytes that would end
        // a C string early. The count of 30 stops just before the final newline.
        std::string bytes;
    } cases[] = {
        {"empty_ear.obj", ""},
        {"garbage_drape.obj", std::string("\x7f"
                                          "ELF\x02\x01\x01\0\0\xff\xfe garbage\n\0\0vx 1 2 3\n",
                                          30)},
    };
    for (const auto& c : cases) {
        test::writeWholeFile(c.path, c.bytes);
        ObjReader reader;
        std::unique_ptr<ObjMesh> mesh;
        // Unusable content still counts as a successful read and yields a mesh; only the log line
        // checked below tells it apart from a good file.
        EXPECT_TRUE(reader.read_obj_file(c.path, mesh)) << c.path;
        ASSERT_TRUE(mesh) << c.path;
        EXPECT_EQ(mesh->number_of_faces, 0) << c.path;
        EXPECT_NE(readWholeFile("logfile.txt").find(std::string("OBJ file ") + c.path + " holds no faces"),
                  std::string::npos)
            << c.path;
    }
}

}  // namespace
}  // namespace tsr
