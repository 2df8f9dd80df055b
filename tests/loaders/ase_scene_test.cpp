/*
 * Feeds ASE scene text to AseScene and checks the lists it fills, the meshes copied out of them
 * and the message of each failure. Text enters through parse(), or through load() when it comes
 * from a file, and extractMesh() then turns one stored object into a mesh. Positions and normals
 * are stored y-up, so a file triple (x, y, z) is expected as (x, z, -y). The reader also writes to
 * ASE_debug_output.txt in the working directory, which the tests read back after parsing.
 */
#include "loaders/AseScene.h"

#include "LoaderTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace tsr {
namespace {

using test::readWholeFile;

// A scene with one of everything; file coordinates are z-up.
const char* const kFullScene = R"(*3DSMAX_ASCIIEXPORT	200
*COMMENT "test scene"
*SCENE {
	*SCENE_FILENAME "drill.max"
	*SCENE_FIRSTFRAME 0
	*SCENE_LASTFRAME 100
	*SCENE_BACKGROUND_STATIC 0.1 0.2 0.3
	*SCENE_AMBIENT_STATIC 0.4 0.5 0.6
}
*MATERIAL_LIST {
	*MATERIAL_COUNT 1
	*MATERIAL 0 {
		*MATERIAL_NAME "Steel"
		*MATERIAL_AMBIENT 0.1 0.2 0.3
		*MATERIAL_DIFFUSE 0.4 0.5 0.6
		*MATERIAL_SPECULAR 0.7 0.8 0.9
		*MATERIAL_TRANSPARENCY 0.25
		*MAP_BUMP {
			*MAP_NAME "Map #2"
			*MAP_AMOUNT 0.3
		}
		*MAP_DIFFUSE {
			*MAP_NAME "Map #1"
			*BITMAP "C:\maps\steel.png"
		}
	}
}
*GEOMOBJECT {
	*NODE_NAME "Box01"
	*NODE_PARENT "Root"
	*NODE_TM {
		*NODE_NAME "Box01"
		*TM_ROW0 1.0 2.0 3.0
		*TM_ROW1 4.0 5.0 6.0
		*TM_ROW2 7.0 8.0 9.0
		*TM_ROW3 10.0 11.0 12.0
		*TM_POS 10.0 11.0 12.0
	}
	*MESH {
		*TIMEVALUE 0
		*MESH_NUMVERTEX 3
		*MESH_NUMFACES 1
		*MESH_VERTEX_LIST {
			*MESH_VERTEX 0 1.0 2.0 3.0
			*MESH_VERTEX 1 -1.0 0.0 0.0
			*MESH_VERTEX 2 0.0 -2.0 1.0
		}
		*MESH_FACE_LIST {
			*MESH_FACE 0:    A:    0 B:    1 C:    2 AB:    1 BC:    1 CA:    1	 *MESH_SMOOTHING 1 	*MESH_MTLID 0
		}
		*MESH_NUMTVERTEX 3
		*MESH_TVERTLIST {
			*MESH_TVERT 0 0.25 0.75 0.0
			*MESH_TVERT 1 1.0 0.0 0.0
			*MESH_TVERT 2 0.0 1.0 0.5
		}
		*MESH_NUMTVFACES 1
		*MESH_TFACELIST {
			*MESH_TFACE 0 2 1 0
		}
		*MESH_NORMALS {
			*MESH_FACENORMAL 0 0.0 0.0 1.0
				*MESH_VERTEXNORMAL 0 1.0 0.0 0.0
				*MESH_VERTEXNORMAL 1 0.0 1.0 0.0
				*MESH_VERTEXNORMAL 2 0.0 0.0 1.0
		}
	}
	*TM_ANIMATION {
		*NODE_NAME "Box01"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 160 1.0 2.0 3.0
			*CONTROL_POS_SAMPLE 320 4.0 5.0 6.0
		}
		*CONTROL_ROT_TRACK {
			*CONTROL_ROT_SAMPLE 160 0.0 0.0 1.0 0.5
		}
	}
	*MATERIAL_REF 0
}
*LIGHTOBJECT {
	*NODE_NAME "Omni01"
	*NODE_TM {
		*TM_POS 1.0 2.0 3.0
	}
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 1.0 0.5 0.25
		*LIGHT_INTENS 0.75
	}
}
*CAMERAOBJECT {
	*NODE_NAME "Camera01"
	*CAMERA_TYPE Target
	*NODE_TM {
		*TM_ROW3 1.0 2.0 3.0
		*TM_POS 1.0 2.0 3.0
	}
	*NODE_TM {
		*TM_POS 4.0 5.0 6.0
	}
	*CAMERA_SETTINGS {
		*TIMEVALUE 0
		*CAMERA_FOV 0.7
	}
}
*SHAPEOBJECT {
	*NODE_NAME "Line01"
	*NODE_TM {
		*TM_POS 0.0 0.0 0.0
	}
	*SHAPE_LINECOUNT 1
	*SHAPE_LINE 0 {
		*SHAPE_VERTEXCOUNT 2
		*SHAPE_VERTEX_KNOT 0 1.0 2.0 3.0
		*SHAPE_VERTEX_INTERP 1 4.0 5.0 6.0
	}
}
)";

// The expected values are given as stored, after the axis change: a file position of (10, 11, 12)
// is passed as (10, 12, -11).
void expectTriple(const Float3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v[0], x);
    EXPECT_FLOAT_EQ(v[1], y);
    EXPECT_FLOAT_EQ(v[2], z);
}

TEST(AseScene, ReadsEveryRecordKindWithYUpConversion) {
    AseScene scene;
    ASSERT_TRUE(test::succeeded(scene.parse(kFullScene)));
    EXPECT_TRUE(scene.parsed);
    EXPECT_TRUE(scene.has_texcoords);
    EXPECT_TRUE(scene.has_normals);
    EXPECT_EQ(scene.first_frame, 0);
    EXPECT_EQ(scene.last_frame, 100);
    expectTriple(scene.background, 0.1f, 0.2f, 0.3f);  // colours are not converted
    expectTriple(scene.ambient, 0.4f, 0.5f, 0.6f);

    ASSERT_EQ(scene.materials.size(), 1u);
    const Material& m = *scene.materials[0];
    expectTriple(m.specular, 0.7f, 0.8f, 0.9f);
    EXPECT_FLOAT_EQ(m.transparency, 0.25f);
    // Both quotes are gone from the bitmap path, unlike the names below; the backslashes are
    // doubled only in this C++ literal.
    EXPECT_EQ(m.bitmap, "C:\\maps\\steel.png");  // the unknown map block before it was skipped whole
    EXPECT_TRUE(m.has_bitmap);

    ASSERT_EQ(scene.geom_objects.size(), 1u);
    const GeomObject& obj = *scene.geom_objects[0];
    EXPECT_EQ(obj.name, " \"Box01\"");  // blank and quotes kept
    EXPECT_EQ(obj.parent_name, " \"Root\"");
    expectTriple(obj.position, 10.0f, 12.0f, -11.0f);
    // Each row is converted on its own and the rows keep their order: row 0 is 1 2 3 in the file
    // and 1, 3, -2 here. The fourth column is filled with 0, and with 1 in the last row.
    const std::array<float, 16> expected{1, 3, -2, 0, 4, 6, -5, 0, 7, 9, -8, 0, 10, 12, -11, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(obj.transform[i], expected[i]) << i;
    ASSERT_EQ(obj.vertices.size(), 3u);
    expectTriple(obj.vertices[0], 1.0f, 3.0f, -2.0f);
    ASSERT_EQ(obj.texcords.size(), 3u);
    // Texture coordinates follow another rule than positions: v only changes its sign, 0.75 to
    // -0.75, and stays in second place.
    expectTriple(obj.texcords[0], 0.25f, -0.75f, 0.0f);
    ASSERT_EQ(obj.mesh_face_list.size(), 1u);
    EXPECT_EQ(obj.mesh_face_list[0], (AseIndex3{0, 1, 2}));
    // Texture faces have indices of their own: the first corner uses vertex 0 but texture
    // coordinate 2, so the two lists must not be mixed up.
    EXPECT_EQ(obj.texcoord_face_list[0], (AseIndex3{2, 1, 0}));
    ASSERT_EQ(obj.vertex_normals.size(), 3u);
    expectTriple(obj.vertex_normals[1], 0.0f, 0.0f, -1.0f);
    expectTriple(obj.face_normals.at(0), 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(obj.material_ref, 0);

    ASSERT_EQ(scene.animations.size(), 1u);
    // Here the quotes stay but the leading blank does not, so this name is not equal to the
    // object's name, although both are Box01 in the file.
    EXPECT_EQ(scene.animations[0]->name, "\"Box01\"");
    // Only the two position samples appear; the rotation sample at 160 adds no second entry, so
    // times and positions keep the same length.
    EXPECT_EQ(scene.animations[0]->times, (std::vector<int>{160, 320}));
    expectTriple(scene.animations[0]->positions.at(1), 4.0f, 6.0f, -5.0f);

    ASSERT_EQ(scene.lights.size(), 1u);
    expectTriple(scene.lights[0]->position, 1.0f, 3.0f, -2.0f);
    expectTriple(scene.lights[0]->colour, 1.0f, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(scene.lights[0]->intensity, 0.75f);

    ASSERT_EQ(scene.cameras.size(), 1u);
    const AseCamera& cam = *scene.cameras[0];
    EXPECT_EQ(cam.name, "\"Camera01\"");
    // The file's word Target is stored as the number 1.
    EXPECT_EQ(cam.type, 1);
    expectTriple(cam.position, 4.0f, 6.0f, -5.0f);  // the target's node block overwrites the first
    // The first block's TM_ROW3 would have left 1 here. The second block has only TM_POS, which
    // sets the position and leaves the matrix alone.
    EXPECT_FLOAT_EQ(cam.transform[12], 0.0f);       // the second block reset the transform to identity
    EXPECT_FLOAT_EQ(cam.transform[15], 1.0f);

    ASSERT_EQ(scene.shapes.size(), 1u);
    EXPECT_EQ(scene.shapes[0]->name, "\"Line01\"");
    // Knot and interpolated vertices go into the same list, in file order.
    ASSERT_EQ(scene.shapes[0]->points.size(), 2u);
    expectTriple(scene.shapes[0]->points[1], 4.0f, 6.0f, -5.0f);

    // The blanks at the end of these lines are part of the text searched for.
    const std::string debug = readWholeFile("ASE_debug_output.txt");
    for (const char* line : {"parsing has begun", "---------------texcoords present------------------- ",
                             "---------------normals present------------------- ", "read animation"})
        EXPECT_NE(debug.find(line), std::string::npos) << line;
}

TEST(AseScene, ExtractMeshCopiesOneObject) {
    AseScene scene;
    ASSERT_TRUE(scene.parse(kFullScene));
    auto mesh = scene.extractMesh(0);
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->loaded);
    ASSERT_EQ(mesh->vertices.size(), 3u);
    EXPECT_FLOAT_EQ(mesh->vertices[0].y(), 3.0f);
    EXPECT_FLOAT_EQ(mesh->vertices[0].z(), -2.0f);
    ASSERT_EQ(mesh->texcoords.size(), 3u);
    EXPECT_FLOAT_EQ(mesh->texcoords[0][0], 0.25f);
    EXPECT_FLOAT_EQ(mesh->texcoords[0][1], -0.75f);
    ASSERT_EQ(mesh->faces.size(), 1u);
    EXPECT_EQ(mesh->faces[0].vertex, (AseIndex3{0, 1, 2}));
    EXPECT_EQ(mesh->faces[0].texcoord, (AseIndex3{2, 1, 0}));
    // Nothing in the file fills this third set of indices, so it stays at zero.
    EXPECT_EQ(mesh->faces[0].further, (AseIndex3{0, 0, 0}));
    // Corner normals come three to a face, so one face needs exactly the three normals of this
    // scene.
    EXPECT_TRUE(mesh->hasCornerNormals());
    EXPECT_FLOAT_EQ(mesh->normals[2].y(), 1.0f);
    // Extraction leaves the tangents to a later step; a caller that needs them cannot expect them
    // here.
    EXPECT_TRUE(mesh->tangents.empty());
    EXPECT_EQ(mesh->bounds, scene.geom_objects[0]->bounds);

    // An index past the end gives a null pointer, also for a scene that was never parsed, so
    // callers have to test the result.
    EXPECT_EQ(scene.extractMesh(1), nullptr);
    EXPECT_EQ(AseScene().extractMesh(0), nullptr);
}

// Adds the opening and closing braces of the object and its mesh block, so the body must balance
// its own. The cases for a truncated file write out the opening by hand, because the closing
// braces added here would hide the missing end.
std::string meshObject(const std::string& meshBody) {
    return "*GEOMOBJECT {\n*MESH {\n" + meshBody + "\n}\n}\n";
}

// The vertex count is left out, so that a case can announce a different number, such as 4, ahead
// of these three vertices.
const char* const kVertexList3 =
    "*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n}\n";

TEST(AseScene, ComputesBoundsPerObject) {
    // stored coordinates (2,0,0) (-2,0,0) (0,1,-1) (0,-1,1)
    const std::string text =
        meshObject(
            "*MESH_NUMVERTEX 4 *MESH_NUMFACES 0\n*MESH_VERTEX_LIST {\n*MESH_VERTEX 0 2 0 0\n"
            "*MESH_VERTEX 1 -2 0 0\n*MESH_VERTEX 2 0 1 1\n*MESH_VERTEX 3 0 -1 -1\n}") +
        "*GEOMOBJECT {\n*NODE_NAME empty\n}";
    AseScene scene;
    ASSERT_TRUE(test::succeeded(scene.parse(text)));
    ASSERT_EQ(scene.geom_objects.size(), 2u);
    // The stored points reach from -2 to 2 in x and from -1 to 1 in y and z, so their middle is
    // the origin and half the width in x is 2.
    const std::array<float, 7> expected{0, 0, 0, 2, 1, 1, 1};
    for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(scene.geom_objects[0]->bounds[i], expected[i]) << i;
    // The second object has no mesh block at all but is still listed, so users of the list must
    // cope with empty objects.
    EXPECT_EQ(scene.geom_objects[1]->bounds, (std::array<float, 7>{}));  // no vertices: all zero
}

struct FailureCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* label;
    std::string text;
    // Compared as a whole, including a blank at the end where the reader has one.
    std::string message;
    std::string debug;  // a debug line written before the failure, if any
};

class AseFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AseFailure, ReportsTheReadersMessage) {
    const FailureCase& c = GetParam();
    AseScene scene;
    ::testing::internal::CaptureStdout();
    // Capturing ends before the first check, because gtest prints its own failures to stdout and
    // they would be swallowed otherwise.
    const LoadResult parsed = scene.parse(c.text);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(scene.parsed);
    EXPECT_EQ(parsed.message, c.message);
    // The same message must reach both the caller, through the result, and the console.
    EXPECT_NE(out.find("Error message: " + c.message + "\n"), std::string::npos) << out;
    // Without this test an empty entry would search for a bare line end, which says nothing.
    if (!c.debug.empty()) {
        EXPECT_NE(readWholeFile("ASE_debug_output.txt").find(c.debug + "\n"), std::string::npos) << c.debug;
    }
}

// Two truncation cases cut this text by length, so editing it moves their cuts. The first 80
// characters hold the whole first vertex and the start "*MES" of the next keyword, which is an
// unexpected end. The first 73 stop after the index, x and y of the first vertex, so its z is an
// unreadable number.
const std::string kMeshHead = "*MESH_NUMVERTEX 3 *MESH_NUMFACES 1\n" + std::string(kVertexList3);

// The strcmp values give the order of the word found against the one expected: x sorts before the
// brace and gives -1, ~ sorts after it and gives 1, and *ZCOUNT sorts after *MATERIAL_COUNT. The
// tvertList case shows that a count of 0 must still be followed by its list. Numbers that do not
// fit count as unreadable: 99999999999 exceeds a 32-bit int, and 1e39 exceeds the largest float,
// about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Messages, AseFailure,
    ::testing::Values(
        FailureCase{"scene", "*SCENE x", "no matching { in read_SCENE ", "buf: x strcmp: -1"},
        FailureCase{"materialList", "*MATERIAL_LIST ~", "no matching { in read_MATERIAL_LIST",
                    "buf: ~ strcmp: 1"},
        FailureCase{"materialListCount", "*MATERIAL_LIST { *ZCOUNT 1 }",
                    "no matching { in read_MATERIAL_LIST", "buf: *ZCOUNT strcmp: 1"},
        FailureCase{"materialCount", "*MATERIAL_LIST { *MATERIAL_COUNT 2 *MATERIAL 0 { } }",
                    "material_count != materials.size()", "Error material count : 2 material size : 1"},
        FailureCase{"material", "*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 0 x }",
                    "no matching { in read_MATERIAL", ""},
        FailureCase{"mapDiffuse", "*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 0 { *MAP_DIFFUSE x } }",
                    "no matching { in MAP_DIFFUSE", ""},
        FailureCase{"geomObject", "*GEOMOBJECT x", "no matching { read_GEOMOBJEC", ""},
        FailureCase{"nodeTm", "*GEOMOBJECT { *NODE_TM x }", "no matching { read_NODE_TM", ""},
        FailureCase{"mesh", "*GEOMOBJECT { *MESH x }", "no matching { read_MESH ", ""},
        FailureCase{"numFaces", meshObject("*MESH_NUMVERTEX 3 *MESH_NUMTVFACES 1"),
                    "no matching { MESH_NUMFACES ", ""},
        FailureCase{"tvertList", meshObject(kMeshHead + "*MESH_NUMTVERTEX 0\n*MESH_NORMALS { }"),
                    "no matching { *MESH_TVERTLIST ", ""},
        FailureCase{"tfaceList", meshObject(kMeshHead + "*MESH_NUMTVFACES 1 *MESH_TFACE"),
                    "no matching { *MESH_TFACELIST ", ""},
        FailureCase{"vertexListBrace", meshObject("*MESH_NUMVERTEX 3 *MESH_NUMFACES 1 *MESH_VERTEX_LIST x"),
                    "no matching { read_MESH_VERTEX_LIST ", ""},
        FailureCase{"vertexCount",
                    meshObject("*MESH_NUMVERTEX 4 *MESH_NUMFACES 1\n" + std::string(kVertexList3)),
                    "current_obj->vertices.size() != vertex_count", ""},
        FailureCase{"faceListBrace", meshObject(kMeshHead + "*MESH_FACE_LIST x"),
                    "no matching { read_MESH_FACE_LIST() ", ""},
        FailureCase{"faceCount", meshObject(kMeshHead + "*MESH_FACE_LIST { }"),
                    "current_obj->mesh_face_list.size() != face_count", ""},
        FailureCase{"tvertListBrace", meshObject(kMeshHead + "*MESH_NUMTVERTEX 1 *MESH_TVERTLIST x"),
                    "no matching { read_MESH_TVERTLIST() ", ""},
        FailureCase{"tvertCount",
                    meshObject(kMeshHead + "*MESH_NUMTVERTEX 2 *MESH_TVERTLIST { *MESH_TVERT 0 0 0 0 }"),
                    "current_obj->texcords.size() != tex_count", ""},
        FailureCase{"tfaceListBrace", meshObject(kMeshHead + "*MESH_NUMTVFACES 1 *MESH_TFACELIST x"),
                    "no matching { read_MESH_TFACELIST(() ", ""},
        FailureCase{"tfaceCount", meshObject(kMeshHead + "*MESH_NUMTVFACES 1 *MESH_TFACELIST { }"),
                    "current_obj->texcoord_face_list.size() != tex_face_count", ""},
        FailureCase{"normals", meshObject(kMeshHead + "*MESH_NORMALS x"), "no matching { read_MESH_NORMALS ",
                    ""},
        FailureCase{"animation", "*GEOMOBJECT { *TM_ANIMATION x }", "no matching { in read_TM_ANIMATION()",
                    "read animation"},
        FailureCase{"posTrack", "*GEOMOBJECT { *TM_ANIMATION { *CONTROL_POS_TRACK x } }",
                    "no matching { read_CONTROL_POS_TRACK() ", ""},
        FailureCase{"rotTrack", "*GEOMOBJECT { *TM_ANIMATION { *CONTROL_ROT_TRACK x } }",
                    "no matching { read_CONTROL_ROT_TRACK() ", ""},
        FailureCase{"light", "*LIGHTOBJECT x", "no matching { in read_LIGHTOBJECT", ""},
        FailureCase{"lightTm", "*LIGHTOBJECT { *NODE_TM x }", "no matching { read_LIGHT_NODE_TM() ", ""},
        FailureCase{"lightSettings", "*LIGHTOBJECT { *LIGHT_SETTINGS x }",
                    "no matching { read_LIGHT_SETTINGS() ", ""},
        FailureCase{"camera", "*CAMERAOBJECT x", "no matching { in read_CAMERAOBJECT", ""},
        FailureCase{"cameraTm", "*CAMERAOBJECT { *NODE_TM x }", "no matching { read_CAMERA_NODE_TM() ", ""},
        FailureCase{"cameraSettings", "*CAMERAOBJECT { *CAMERA_SETTINGS x }",
                    "no matching { read_CAMERA_SETTINGS() ", ""},
        FailureCase{"shape", "*SHAPEOBJECT x", "no matching { in read_SHAPEOBJECT()", ""},
        FailureCase{"shapeTm", "*SHAPEOBJECT { *NODE_TM x }", "no matching { read_SHAPE_NODE_TM() ", ""},
        FailureCase{"shapeLine", "*SHAPEOBJECT { *SHAPE_LINE 0 x }", "no matching { read_SHAPE_LINE() ", ""},
        // a truncated file or an unreadable number is an error, not a short scene
        FailureCase{"truncated", "*GEOMOBJECT { *MESH { *MESH_NUMVERTEX 0 *MESH_NUMFACES 1",
                    "unexpected end of file in read_MESH", ""},
        FailureCase{"truncatedVertices", "*GEOMOBJECT { *MESH { " + kMeshHead.substr(0, 80),
                    "unexpected end of file in read_MESH_VERTEX_LIST", ""},
        FailureCase{"truncatedNumber", "*GEOMOBJECT { *MESH { " + kMeshHead.substr(0, 73),
                    "unreadable number after *MESH_VERTEX", ""},
        FailureCase{"badNumber", "*SCENE { *SCENE_FIRSTFRAME abc }",
                    "unreadable number after *SCENE_FIRSTFRAME", ""},
        FailureCase{"hugeNumber", meshObject("*MESH_NUMVERTEX 99999999999 *MESH_NUMFACES 1"),
                    "unreadable number after *MESH_NUMVERTEX", ""},
        FailureCase{"floatOverflow", "*SCENE { *SCENE_AMBIENT_STATIC 1 1e39 1 }",
                    "unreadable number after *SCENE_AMBIENT_STATIC", ""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

// Three vertices are announced and one is given. For a mesh list that would be an error; for a
// shape the parse succeeds and keeps the one point, so the number of points must be taken from the
// list.
TEST(AseScene, ShapeCountMismatchIsOnlyADebugLine) {
    AseScene scene;
    ASSERT_TRUE(
        scene.parse("*SHAPEOBJECT { *SHAPE_LINE 0 { *SHAPE_VERTEXCOUNT 3 *SHAPE_VERTEX_KNOT 0 1 2 3 } }"));
    EXPECT_EQ(scene.shapes.at(0)->points.size(), 1u);
    EXPECT_NE(readWholeFile("ASE_debug_output.txt").find("error shape vertex count not matching! \n"),
              std::string::npos);
}

TEST(AseScene, NestedBlocksAndZeroCounts) {
    // an unhandled braced block inside the mesh ends the mesh block: the face list is not read
    AseScene early;
    // The closing brace of the unhandled block is taken for the end of the mesh, and the parse
    // goes on in the object.
    ASSERT_TRUE(test::succeeded(
        early.parse(meshObject(kMeshHead + "*MESH_CVERTLIST { *MESH_VERTCOL 0 1 1 1 }\n"
                                           "*MESH_FACE_LIST { *MESH_FACE 0: A: 0 B: 1 C: 2 }"))));
    EXPECT_EQ(early.geom_objects.at(0)->vertices.size(), 3u);
    // One face was announced, but the count is compared only when a face list is read, so an empty
    // list here is no error.
    EXPECT_TRUE(early.geom_objects[0]->mesh_face_list.empty());

    // a material list with a count of 0 returns at once
    AseScene none;
    // The closing brace of the material list is left unread, and the object after it must still be
    // found.
    ASSERT_TRUE(none.parse("*MATERIAL_LIST { *MATERIAL_COUNT 0 }\n*GEOMOBJECT { *MATERIAL_REF 3 }"));
    EXPECT_TRUE(none.materials.empty());
    // The reference is stored as it stands even though no material 3 exists; whoever uses it has
    // to check it against the material list.
    EXPECT_EQ(none.geom_objects.at(0)->material_ref, 3);
    EXPECT_FALSE(none.has_texcoords);
    EXPECT_FALSE(none.has_normals);
}

TEST(AseScene, LongTokensAndLinesAreCut) {
    // Well beyond the 127 characters that the reader keeps of a word or line.
    const std::string longWord(300, 'q');
    const std::string text =
        longWord + "\n*GEOMOBJECT" + longWord +  // cut: no longer the keyword
        " { }\n*GEOMOBJECT {\n*NODE_NAME " + longWord + "\n*NODE_PARENT " + longWord +
        "\n}\n*MATERIAL_LIST { *MATERIAL_COUNT 1 *MATERIAL 0 { *MAP_DIFFUSE {\n*BITMAP \"" + longWord +
        "\"\n} } }";
    AseScene scene;
    ASSERT_TRUE(test::succeeded(scene.parse(text)));
    // The keyword with the long word stuck to it must not open an object, so only the second one
    // counts.
    ASSERT_EQ(scene.geom_objects.size(), 1u);
    // The leading blank takes one of the 127 characters, which leaves 126 for the name.
    EXPECT_EQ(scene.geom_objects[0]->name, " " + std::string(126, 'q'));
    EXPECT_EQ(scene.geom_objects[0]->parent_name.size(), 127u);
    // The kept text is a blank, the opening quote and 125 letters. Blank and quote are removed,
    // and so is the last character, where the closing quote would normally stand; 124 letters
    // remain.
    EXPECT_EQ(scene.materials.at(0)->bitmap, std::string(124, 'q'));  // 127 characters minus three
}

TEST(AseScene, ExtractMeshNeverIndexesOutsideTheLists) {
    // face 1 names vertex 7; face 2's texture face is missing; face 0's texture indices are out of range
    const std::string text = meshObject(
        "*MESH_NUMVERTEX 3 *MESH_NUMFACES 3\n" + std::string(kVertexList3) +
        "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n*MESH_FACE 1: A: 0 B: 7 C: 2\n"
        "*MESH_FACE 2: A: 2 B: 1 C: 0\n}\n"
        "*MESH_NUMTVERTEX 1 *MESH_TVERTLIST { *MESH_TVERT 0 0.5 0.5 0 }\n"
        "*MESH_NUMTVFACES 2 *MESH_TFACELIST { *MESH_TFACE 0 0 5 0 *MESH_TFACE 1 0 0 0 }\n"
        "*MESH_NORMALS {\n*MESH_VERTEXNORMAL 0 1 0 0 *MESH_VERTEXNORMAL 1 1 0 0 *MESH_VERTEXNORMAL 2 1 0 0\n"
        "*MESH_VERTEXNORMAL 0 0 1 0 *MESH_VERTEXNORMAL 1 0 1 0 *MESH_VERTEXNORMAL 2 0 1 0\n"
        "*MESH_VERTEXNORMAL 0 0 0 1 *MESH_VERTEXNORMAL 1 0 0 1 *MESH_VERTEXNORMAL 2 0 0 1\n}");
    AseScene scene;
    ASSERT_TRUE(test::succeeded(scene.parse(text)));
    auto mesh = scene.extractMesh(0);
    ASSERT_TRUE(mesh);
    // Only the face with vertex 7 is dropped, since there are just three vertices. The later faces
    // move up, so an index in the mesh need not match the face number in the file.
    ASSERT_EQ(mesh->faces.size(), 2u);
    EXPECT_EQ(mesh->faces[1].vertex, (AseIndex3{2, 1, 0}));
    // Index 5 points past the single texture coordinate, so the face falls back to zeros instead
    // of being dropped.
    EXPECT_EQ(mesh->faces[0].texcoord, (AseIndex3{0, 0, 0}));
    // This is face 2 of the file, for which only two texture faces leave no entry; it gets zeros
    // as well.
    EXPECT_EQ(mesh->faces[1].texcoord, (AseIndex3{0, 0, 0}));
    ASSERT_TRUE(mesh->hasCornerNormals());
    // The dropped face must take its three normals with it. Had they stayed, this entry would be
    // (0, 1, 0) from the file, stored as (0, 0, -1), and each later face would be lit with its
    // neighbour's normals.
    EXPECT_FLOAT_EQ(mesh->normals[3].y(), 1.0f);  // face 2's normals (0, 0, 1) follow face 0's
    EXPECT_FLOAT_EQ(mesh->normals[3].z(), 0.0f);
    // The parse itself succeeds, so this debug line is where the loss of a face shows.
    EXPECT_NE(readWholeFile("ASE_debug_output.txt").find("faces dropped in extractMesh"), std::string::npos);
}

TEST(AseScene, AnEmptyListAfterACountOfZeroKeepsTheMeshBlockOpen) {
    // the faces, normals and material after the empty list must land in the same object
    const std::string rest =
        "*MESH_FACE_LIST {\n*MESH_FACE 0: A: 0 B: 1 C: 2\n}\n"
        "*MESH_NORMALS {\n*MESH_FACENORMAL 0 0 0 1\n}\n}\n*MATERIAL_REF 3\n}\n";
    // Each text leaves the mesh block open, because the shared tail closes first the mesh and then
    // the object. If the brace of the empty list were taken for the end of the mesh, the faces and
    // normals after it would be lost.
    const struct {
        const char* label;
        std::string text;
        std::size_t vertices;
    } cases[] = {
        {"empty texture list",
         "*GEOMOBJECT {\n*MESH {\n" + kMeshHead + "*MESH_NUMTVERTEX 0\n*MESH_TVERTLIST {\n}\n" + rest, 3},
        {"empty vertex list",
         "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX 0 *MESH_NUMFACES 1\n*MESH_VERTEX_LIST { }\n" + rest, 0},
    };
    for (const auto& c : cases) {
        AseScene scene;
        ASSERT_TRUE(test::succeeded(scene.parse(c.text))) << c.label;
        ASSERT_EQ(scene.geom_objects.size(), 1u) << c.label;
        const GeomObject& obj = *scene.geom_objects[0];
        EXPECT_EQ(obj.vertices.size(), c.vertices) << c.label;
        // In the second case the face names vertices that do not exist. The parser keeps such
        // indices as read; extractMesh() is the step that leaves out faces with bad vertices.
        EXPECT_EQ(obj.mesh_face_list, (std::vector<AseIndex3>{{0, 1, 2}})) << c.label;
        EXPECT_TRUE(obj.texcords.empty()) << c.label;
        EXPECT_EQ(obj.face_normals.size(), 1u) << c.label;
        // The material reference stands behind the mesh block, so it shows that the object was
        // still open after the mesh had ended.
        EXPECT_EQ(obj.material_ref, 3) << c.label;
    }
}

TEST(AseScene, ErrorsOfAFileNameTheFile) {
    // An x stands where the vertex count belongs, so the failure comes from the content and not
    // from opening the file.
    test::writeWholeFile("truncated.ase", "*GEOMOBJECT {\n*MESH {\n*MESH_NUMVERTEX x");
    AseScene scene;
    ::testing::internal::CaptureStdout();
    const LoadResult loaded = scene.load("truncated.ase");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    // Loading puts the file name in front of the parser's message; the same error from parse()
    // comes without a name.
    EXPECT_EQ(loaded.message, "truncated.ase: unreadable number after *MESH_NUMVERTEX");
    EXPECT_NE(out.find("Error message: truncated.ase: "), std::string::npos) << out;
}

TEST(AseScene, LoadReadsFilesAndReportsAMissingOne) {
    test::writeWholeFile("scene.ase", kFullScene);
    AseScene scene;
    EXPECT_TRUE(test::succeeded(scene.load("scene.ase")));
    EXPECT_EQ(scene.geom_objects.size(), 1u);

    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is tried as well as a missing file.
    for (const char* path : {"no_such_file.ASE", "../Data"}) {  // a directory is no file either
        AseScene missing;
        const LoadResult read = missing.load(path);
        EXPECT_FALSE(read);
        // Searched for rather than compared, so the message may hold more than this text.
        EXPECT_NE(read.message.find(std::string("could not open ASE file ") + path), std::string::npos)
            << read.message;
    }
    // The lines of the first load must still be there after the second, so a new load may not wipe
    // what an earlier one wrote.
    const std::string debug = readWholeFile("ASE_debug_output.txt");
    EXPECT_NE(debug.find("filename:no_such_file.ASE\ncould not open ASE file !\n"), std::string::npos);
}

}  // namespace
}  // namespace tsr
