// Drawing the drill in the view and volume frames, and the texture upload after undo, on real GL.
#include "support/GLTestContext.h"

#include "DrillingFixtures.h"
#include "TestMeshes.h"

#include "drilling/BoneRemoval.h"
#include "drilling/DrillingTool.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace tsr::test {
namespace {

// Renders the drill's meshes into an off-screen framebuffer of 128 by 128 pixels and reads pixels
// back to decide what was drawn. The fixture fits small octahedra as meshes and sets a projection
// in which view coordinates from -1 to 1 fill the picture, so a radius can be checked with one
// pixel. The drawing tests change the tool's state, draw, probe pixels and clear before the next
// picture. The undo test compares a 3D texture with the restored volume instead, and the mesh
// surface tests look only at the arrays and the winding that finalise() works out.
constexpr int kSize = 128;

class DrillDrawing : public GLTest, public DrillingSetup {
protected:
    void SetUp() override {
        GLTest::SetUp();
        install();
        settings->drill_size = 0.5f;
        settings->use_gold_drill = false;
        tool = std::make_unique<DrillingTool>();
        // Handle: a small octahedron beside the head, so each can be told apart.
        tool->setMeshes(octahedron(), octahedron(0.5f), octahedron(0.15f, {0.75f, 0.0f, 0.0f}),
                        octahedron(0.3f));
        tool->position = Vector3();
        // With the tool at the view origin and an identity view inverse, the view and volume
        // frames coincide until a test poses the tool again.
        tool->updatePose(Matrix4::identity());

        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(2, rb_);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
        // ASSERT_EQ ends SetUp here on an incomplete framebuffer, as pixels read from one would
        // say nothing about the drawing.
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        clear();
    }

    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, rb_);
        glDeleteFramebuffers(1, &fbo_);
        uninstall();
    }

    // Also sets the colour to white, because drawnAt() looks for a bright red channel on black.
    // The depth is cleared as well, so that an earlier picture cannot hide a later one.
    void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor3f(1, 1, 1);
    }

    // Whether the pixel at view coordinates (x, y) in [-1, 1] was drawn.
    bool drawnAt(float x, float y) {
        // Maps -1..1 to pixel columns: x = 0.3 gives 1.3 * 0.5 * 128 = 83.2, so column 83. Callers
        // stay below 1, which would map to 128, one past the last column.
        const int px = static_cast<int>((x + 1.0f) * 0.5f * kSize);
        const int py = static_cast<int>((y + 1.0f) * 0.5f * kSize);
        return readPixelsRGBA(px, py, 1, 1)[0] > 128;
    }

    std::unique_ptr<DrillingTool> tool;
    GLuint fbo_ = 0, rb_[2] = {0, 0};
};

TEST_F(DrillDrawing, HeadAndHandleInTheViewFrame) {
    // The view-frame draws ignore the caller's modelview and leave it as it was.
    glTranslatef(0.5f, 0.5f, 0.0f);
    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    tool->drawHead(false);
    tool->drawHandle(false);
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_TRUE(std::equal(before, before + 16, after));
    EXPECT_TRUE(drawnAt(0.0f, 0.0f));
    EXPECT_TRUE(drawnAt(0.3f, 0.0f));  // head radius 0.95 * 0.5
    // This point lies in the gap between the head, which ends at 0.475, and the handle. The handle
    // is not scaled by drill_size and spans 0.6 to 0.9.
    EXPECT_FALSE(drawnAt(0.5f, 0.0f));
    EXPECT_TRUE(drawnAt(0.75f, 0.0f));  // handle
    EXPECT_FALSE(drawnAt(0.0f, 0.6f));

    // The enlarged head reaches 1.25 * size.
    clear();
    // With drill_size 0.5 the edge moves from 0.475 to 0.625, so x = 0.55 is covered only by the
    // enlarged head.
    tool->drawHeadEnlarged(false);
    EXPECT_TRUE(drawnAt(0.55f, 0.0f));

    // The suction tool: no head, the handle stays.
    clear();
    tool->active = false;
    tool->drawHead(false);
    tool->drawHandle(false);
    tool->drawHeadInVolume();
    EXPECT_FALSE(drawnAt(0.0f, 0.0f));
    EXPECT_TRUE(drawnAt(0.75f, 0.0f));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrillDrawing, SlowSharpBurShowsTheFlutedMesh) {
    settings->use_gold_drill = true;
    tool->spinSpeed = 0.0f;
    tool->drawHead(false);
    EXPECT_TRUE(drawnAt(0.0f, 0.0f));
    EXPECT_FALSE(drawnAt(0.3f, 0.0f));  // fluted bur radius 0.3 * 0.475

    clear();
    tool->spinSpeed = 20.0f;
    tool->drawHead(false);
    EXPECT_TRUE(drawnAt(0.3f, 0.0f));
}

TEST_F(DrillDrawing, VolumeFrameDrawsGoThroughTheViewInverse) {
    tool->updatePose(Matrix4::translation(-0.5f, 0.0f, 0.0f));
    tool->drawHead(true);
    EXPECT_TRUE(drawnAt(-0.5f, 0.0f));
    // The head now spans -0.975 to -0.025 in x, so the origin stays black unless the view inverse
    // was left out.
    EXPECT_FALSE(drawnAt(0.0f, 0.0f));

    // The in-volume draws multiply onto the caller's matrix.
    clear();
    glTranslatef(0.0f, 0.5f, 0.0f);
    tool->drawHeadInVolume();
    tool->drawHandleInVolume();
    EXPECT_TRUE(drawnAt(-0.5f, 0.5f));
    EXPECT_TRUE(drawnAt(0.25f, 0.5f));  // handle at x 0.75 in its model, shifted by -0.5
    // Shifted up by 0.5, the head's lowest point is at 0.5 - 0.475 = 0.025, just above this pixel.
    // Without the caller's translation the head would cover it.
    EXPECT_FALSE(drawnAt(-0.5f, 0.0f));
}

TEST_F(DrillDrawing, UndoUploadsEveryRestoredVoxel) {
    auto volume = DrillingSetup::makeVolume(16, 16, 16, 1, 1.0f);
    // 255 stands for the volume's density of 1.0, so after a complete undo the texture must hold
    // 255 everywhere again.
    std::vector<unsigned char> bytes(16 * 16 * 16, 255);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, 16, 16, 16, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
    volume->setBoneTexture(texture);

    volume->mixWeight = 0.0f;
    RemovalBatch batch;
    for (int x : {4, 12}) {
        carve(*volume, DrillingSetup::voxelPoint(*volume, x, 4, 4), 0.5f);
        // The two ticks add up to 1.2 s. Passing one second closes a single batch of 128 records,
        // so one undo gives back both blocks, x 2..5 and x 10..13.
        batch.add(*volume, 64, 0.6);
    }
    // The lowered densities must reach the texture before the undo. Otherwise it would still hold
    // its initial 255s and the check below would pass without any upload by undoLastBatch().
    volume->commit();  // the box spans 12 voxels: uploaded
    undoLastBatch(*volume);

    // Starts at zero so that a failed read shows up as stale texels instead of passing.
    std::vector<unsigned char> texels(bytes.size(), 0);
    glBindTexture(GL_TEXTURE_3D, texture);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    int stale = 0;
    for (unsigned char t : texels) stale += t != 255 ? 1 : 0;
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(volume->densityAt(13, 5, 5), 1.0f);
}

TEST_F(DrillDrawing, RealDrillMeshesRender) {
    const std::string directory = std::string(TSR_RUN_DIR) + "/Data/PolygonData/";
    if (!std::filesystem::exists(directory + "drilling_headII_highres.ASE"))
        GTEST_SKIP() << "no generated data set in " << TSR_RUN_DIR;
    DrillMeshSet meshes;
    const LoadResult loaded = loadDrillMeshSet(meshes, directory);
    ASSERT_TRUE(loaded) << loaded.message;
    EXPECT_FALSE(meshes.outerHead.empty());
    EXPECT_FALSE(meshes.innerHead.empty());
    EXPECT_FALSE(meshes.handle.empty());
    tool->setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
                    std::move(meshes.flutedBur));
    EXPECT_GT(tool->outerSamples.size(), 0u);

    settings->drill_size = 0.42f;
    tool->orientation = Matrix4::rotationZ(0.5f) * Matrix4::rotationX(0.5f);
    tool->position = Vector3(0.0f, 0.25f, 0.0f);
    tool->updatePose(Matrix4::identity());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 0.5, -0.5, 0.5, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Lets glColor3fv set the material; with lighting on, the current colour would otherwise be
    // ignored.
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_NORMALIZE);
    glColor3fv(tool->sharpColour.data());
    tool->drawHead(false);
    glColor3fv(tool->diamondColour.data());
    tool->drawHandle(false);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);

    std::vector<unsigned char> pixels = readPixelsRGBA(0, 0, kSize, kSize);
    int drawn = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) drawn += pixels[i] > 10 || pixels[i + 1] > 10 ? 1 : 0;
    EXPECT_GT(drawn, 20);
    // QImage uses the pixel buffer in place, so the vector must outlive it. GL returns the bottom
    // row first, hence the vertical flip before saving.
    QImage image(pixels.data(), kSize, kSize, QImage::Format_RGBA8888);
    image.mirrored().save("drill_meshes.png");
}

// Which surfaces finalise() finds closed, and which way they wind.
TEST(DrillMeshSurface, ClosedOpenAndWinding) {
    auto reversed = [](DrillMesh m) {
        for (auto& f : m.faces) std::swap(f[1], f[2]);
        m.finalise();
        return m;
    };
    // Taking one face away leaves three edges that belong to a single face, so the surface has a
    // hole.
    auto withoutFace = [](DrillMesh m) {
        m.faces.pop_back();
        m.finalise();
        return m;
    };
    // There is no hole here, but the turned face runs along its three edges in the same direction
    // as its neighbours, so no single winding holds for the whole mesh.
    auto oneFlipped = [](DrillMesh m) {
        std::swap(m.faces[0][1], m.faces[0][2]);
        m.finalise();
        return m;
    };
    const struct {
        const char* name;
        DrillMesh mesh;
        DrillMesh::Surface surface;
    } cases[] = {
        {"outward", octahedron(), DrillMesh::Surface::ClosedOutward},
        {"inward", reversed(octahedron()), DrillMesh::Surface::ClosedInward},
        {"a face missing", withoutFace(octahedron()), DrillMesh::Surface::Open},
        {"one face wound the other way", oneFlipped(octahedron()), DrillMesh::Surface::Open},
    };
    for (const auto& c : cases) EXPECT_EQ(c.mesh.surface, c.surface) << c.name;
}

// The indexed vertices give back every corner, and corners that agree in position and normal share one.
TEST(DrillMeshSurface, IndexedCornersAreTheCorners) {
    DrillMesh flat = octahedron();  // a normal of its own at each face's corners
    DrillMesh smooth = octahedron();
    smooth.normals.clear();
    for (const auto& f : smooth.faces)
        for (int k : f) smooth.normals.push_back(smooth.vertices[static_cast<std::size_t>(k)]);
    ASSERT_TRUE(smooth.finalise());
    // Eight faces with their own normals keep 8 * 3 = 24 distinct corners. With the vertex itself
    // as normal, the corners meeting at a vertex agree and only the 6 vertices remain.
    for (const auto& [mesh, unique] :
         {std::pair{&flat, std::size_t{24}}, std::pair{&smooth, std::size_t{6}}}) {
        ASSERT_EQ(mesh->drawIndices.size(), mesh->cornerPositions.size() / 3);
        EXPECT_EQ(mesh->drawPositions.size() / 3, unique);
        for (std::size_t c = 0; c < mesh->drawIndices.size(); ++c)
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh->drawPositions[3 * mesh->drawIndices[c] + k],
                          mesh->cornerPositions[3 * c + k]);
                EXPECT_EQ(mesh->drawNormals[3 * mesh->drawIndices[c] + k], mesh->cornerNormals[3 * c + k]);
            }
    }
}

// A closed mesh drawn with its far side culled covers the same pixels at the same depth as drawn
// whole, however it winds and under a mirroring modelview.
TEST_F(DrillDrawing, CulledClosedMeshDrawsAsTheWholeMesh) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    auto picture = [&](const DrillMesh& mesh, bool mirrored) {
        clear();
        glPushMatrix();
        glRotatef(35.0f, 1.0f, 0.4f, 0.2f);
        // A negative scale turns the winding seen on screen around, so draw() has to take the
        // modelview into account when it picks the side to cull.
        if (mirrored) glScalef(-1.0f, 1.0f, 1.0f);
        mesh.draw();
        glPopMatrix();
        std::vector<float> depth(kSize * kSize);
        glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        return std::make_pair(readPixelsRGBA(0, 0, kSize, kSize), depth);
    };
    DrillMesh outward = octahedron(0.8f);
    DrillMesh inward = outward;
    for (auto& f : inward.faces) std::swap(f[1], f[2]);
    ASSERT_TRUE(inward.finalise());
    ASSERT_EQ(inward.surface, DrillMesh::Surface::ClosedInward);
    for (DrillMesh* mesh : {&outward, &inward})
        for (bool mirrored : {false, true}) {
            DrillMesh whole = *mesh;
            // Set by hand after the copy to get a draw without culling. Calling finalise() again
            // would work the surface out anew and undo this.
            whole.surface = DrillMesh::Surface::Open;
            const auto expected = picture(whole, mirrored);
            const auto culled = picture(*mesh, mirrored);
            EXPECT_EQ(culled.first, expected.first) << (mesh == &outward ? "outward" : "inward") << mirrored;
            // The colours alone show just a white outline, which is the same if the near side is
            // culled by mistake. The depths tell the two sides apart.
            EXPECT_EQ(culled.second, expected.second)
                << (mesh == &outward ? "outward" : "inward") << mirrored;
            // Culling left enabled would drop faces from open meshes drawn later.
            EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        }
    glDisable(GL_DEPTH_TEST);
}

TEST_F(DrillDrawing, MissingMeshFilesAreReportedNotFatal) {
    DrillMeshSet meshes;
    const LoadResult set = loadDrillMeshSet(meshes, "../Data/PolygonData/");
    EXPECT_FALSE(set);
    EXPECT_EQ(set.message, "Drilling_head_mesh could not be loaded!");

    const LoadResult tool_load = tool->loadMeshes();
    EXPECT_FALSE(tool_load);
    EXPECT_EQ(tool_load.message, "Drilling_head_mesh could not be loaded!");
    EXPECT_EQ(tool->outerSamples.size(), 6u);  // the meshes in place stay
}

}  // namespace
}  // namespace tsr::test
