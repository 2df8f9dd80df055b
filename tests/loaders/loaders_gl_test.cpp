/*
 * Tests the loaders' OpenGL side by drawing into a small framebuffer and reading pixels back, or
 * by uploading a picture and reading the texture back. The fixture sets up the framebuffer and a
 * plain GL state before each test and checks for GL errors afterwards. Input pictures are written
 * by the tests themselves, and the loaders' console output is captured, in places to be compared.
 * The GLEW header is included first because it must come before any other GL header.
 */
#include <GL/glew.h>

#include "loaders/AseScene.h"
#include "loaders/ImageLoader.h"
#include "loaders/ObjReader.h"

#include "LoaderTestUtil.h"
#include "loaders/SpecialFiles.h"
#include "support/GLTestContext.h"

#include <QColor>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tsr {
namespace {

// Shared by the framebuffer, the viewport and the conversion in at(), which must agree for a
// coordinate to reach its pixel.
constexpr int kSize = 64;

using Rgba = std::array<int, 4>;

/// Draws into a 64 x 64 RGBA8 framebuffer with identity matrices: GL coordinates -1..1 cover it.
class LoadersGLTest : public test::GLTest {
protected:
    // GL calls need a current context, so the base set-up runs before any of them. A failed ASSERT
    // in here makes the test body be skipped.
    void SetUp() override {
        GLTest::SetUp();
        glGenFramebuffers(1, &fbo_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, kSize, kSize);
        // With both matrices at identity, vertex coordinates are used directly as clip
        // coordinates, so a test can place shapes by eye.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Turned off so that a drawn pixel gets exactly the current colour, whichever way its
        // triangle winds; a test that needs texturing enables it around its own call.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
    }
    // GL keeps an error flag until it is read, so this one check also catches errors raised in the
    // test body.
    void TearDown() override {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(1, &colour_);
        glDeleteFramebuffers(1, &fbo_);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Alpha is 1, so pixels that nothing was drawn on compare equal to kBlack or kWhite, which
    // both have alpha 255.
    static void clear(float grey) {
        glClearColor(grey, grey, grey, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    /// The pixel under GL coordinates (x, y).
    static Rgba at(float x, float y) {
        // Maps -1..1 to 0..64 and truncates: -0.5 gives pixel 16, 0.6 gives 51. A coordinate of 1
        // would give 64, one past the last pixel, so stay below it.
        const int px = static_cast<int>((x + 1.0f) * 0.5f * kSize);
        const int py = static_cast<int>((y + 1.0f) * 0.5f * kSize);
        const auto p = test::readPixelsRGBA(px, py, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }
    // GL returns the bottom row first and QImage expects the top row first, hence the mirroring.
    // The image only wraps the pixel buffer, which must therefore outlive it.
    static void savePicture(const char* path) {
        const auto pixels = test::readPixelsRGBA(0, 0, kSize, kSize);
        QImage image(pixels.data(), kSize, kSize, QImage::Format_RGBA8888);
        image.mirrored().save(path);
    }

    // Zero until SetUp creates them; the glDelete calls ignore 0, so TearDown can run after an
    // early failure.
    GLuint fbo_ = 0;
    GLuint colour_ = 0;
};

const Rgba kWhite{255, 255, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

TEST_F(LoadersGLTest, AseDisplayListsDrawEachObjectAndSkipBadFaces) {
    // stored (x, y, 0) is file (x, 0, y); the second object's face names a missing vertex
    const char* text = R"(
*GEOMOBJECT {
  *MESH {
    *MESH_NUMVERTEX 3 *MESH_NUMFACES 1
    *MESH_VERTEX_LIST {
      *MESH_VERTEX 0 -0.9 0 -0.9
      *MESH_VERTEX 1 0.9 0 -0.9
      *MESH_VERTEX 2 -0.9 0 0.9
    }
    *MESH_FACE_LIST { *MESH_FACE 0: A: 0 B: 1 C: 2 }
    *MESH_NUMTVERTEX 1 *MESH_TVERTLIST { *MESH_TVERT 0 0 0 0 }
    *MESH_NUMTVFACES 1 *MESH_TFACELIST { *MESH_TFACE 0 0 0 0 }
  }
}
*GEOMOBJECT {
  *MESH {
    *MESH_NUMVERTEX 3 *MESH_NUMFACES 2
    *MESH_VERTEX_LIST {
      *MESH_VERTEX 0 0.9 0 0.9
      *MESH_VERTEX 1 -0.9 0 0.9
      *MESH_VERTEX 2 0.9 0 -0.9
    }
    *MESH_FACE_LIST { *MESH_FACE 0: A: 0 B: 1 C: 9 *MESH_FACE 1: A: 0 B: 1 C: 2 }
    *MESH_NUMTVFACES 2 *MESH_TFACELIST { *MESH_TFACE 0 5 5 5 *MESH_TFACE 1 7 7 7 }
  }
}
)";
    // The first object fills the lower left half of the square, the second the upper right, so one
    // probe on each side of the diagonal tells them apart. In the second, face 0 asks for vertex 9
    // of 3 and is dropped. Face 1 must still be drawn although its texture indices, 7, refer to no
    // texture vertex at all.
    AseScene scene;
    ASSERT_TRUE(test::succeeded(scene.parse(text)));
    scene.buildDisplayLists();
    ASSERT_EQ(scene.geom_objects.size(), 2u);
    for (const auto& obj : scene.geom_objects) EXPECT_TRUE(glIsList(obj->display_list));

    clear(0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glCallList(scene.geom_objects[0]->display_list);
    EXPECT_EQ(at(-0.5f, -0.5f), kWhite);
    EXPECT_EQ(at(0.6f, 0.6f), kBlack);

    // Clearing removes the first triangle, so the white probe can only come from the second list.
    // The white set above is still the current colour.
    clear(0.0f);
    glCallList(scene.geom_objects[1]->display_list);
    EXPECT_EQ(at(0.6f, 0.6f), kWhite);  // the good face of the second object
    EXPECT_EQ(at(-0.5f, -0.5f), kBlack);
}

TEST_F(LoadersGLTest, ObjDisplayListModes) {
    ObjReader reader;
    // Every corner uses texture coordinate 2, and its tangent and binormal are those of coordinate
    // 1 swapped. An index that is off by one therefore shows up both in the sampled colour and in
    // the vectors read further down.
    auto mesh = reader.parse(
        "v -0.9 -0.9 0\nv 0.9 -0.9 0\nv -0.9 0.9 0\n"
        "vt 0.1 0.5\n#  tangent 1 0 0\n#  binormal 0 1 0\n"
        "vt 0.9 0.5\n#  tangent 0 1 0\n#  binormal 1 0 0\n"
        "vn 0 0 1\n"
        "f 1/2/1 2/2/1 3/2/1\n");
    ASSERT_TRUE(mesh);

    // a 2 x 1 texture, red on the left and green on the right: texture coordinate 2 must give green
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Only level 0 is uploaded, and the default minifying filter needs mipmaps, so without this
    // the texture would be incomplete. Nearest sampling also keeps the two texels unmixed: 0.9 * 2
    // = 1.8 falls in texel 1, green.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Replace makes the texel the final colour, whatever colour is current.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const GLuint textured = mesh->buildDisplayList(0);
    ASSERT_NE(textured, 0u);
    clear(0.0f);
    glEnable(GL_TEXTURE_2D);
    glCallList(textured);
    glDisable(GL_TEXTURE_2D);
    EXPECT_EQ(at(-0.5f, -0.5f), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(0.6f, 0.6f), kBlack);
    glDeleteTextures(1, &texture);

    // Mode 1 must draw black even with white current, so the background is white this time and the
    // two expectations trade places.
    const GLuint black = mesh->buildDisplayList(1);
    clear(1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glCallList(black);
    EXPECT_EQ(at(-0.5f, -0.5f), kBlack);
    EXPECT_EQ(at(0.6f, 0.6f), kWhite);

    for (int mode : {2, 3}) {
        const GLuint list = mesh->buildDisplayList(mode);
        EXPECT_TRUE(glIsList(list)) << mode;
        clear(0.0f);
        // Set again on each pass, because calling a list can leave a different current colour
        // behind.
        glColor3f(1.0f, 1.0f, 1.0f);
        glCallList(list);
        EXPECT_EQ(at(-0.5f, -0.5f), kWhite) << mode;
        glDeleteLists(list, 1);
    }
    // the tangent of texture coordinate 2 went to unit 1, its binormal to unit 2
    GLfloat unit1[4] = {}, unit2[4] = {};
    // The current texture coordinates belong to the active unit and keep the last value that a
    // called list set. Unit 0 is made active again afterwards, since later texture calls act on
    // the active unit.
    glActiveTexture(GL_TEXTURE1);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, unit1);
    glActiveTexture(GL_TEXTURE2);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, unit2);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ((std::array<float, 3>{unit1[0], unit1[1], unit1[2]}), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ((std::array<float, 3>{unit2[0], unit2[1], unit2[2]}), (std::array<float, 3>{1, 0, 0}));

    // Takes a name before and after the refused calls. If one of them had reserved a list, the
    // second name would be further on; this relies on names being handed out in sequence.
    const GLuint before = glGenLists(1);
    EXPECT_EQ(mesh->buildDisplayList(4), 0u);
    EXPECT_EQ(mesh->buildDisplayList(-1), 0u);
    EXPECT_EQ(glGenLists(1), before + 1);  // no list name was taken by the refused modes

    mesh->freeArrays();
    const GLuint empty = mesh->buildDisplayList(0);  // no faces left: an empty list
    clear(0.0f);
    glCallList(empty);
    EXPECT_EQ(at(-0.5f, -0.5f), kBlack);
}

// The colour callback takes (x, y) with y = 0 at the top. The ASSERT needs a void function and
// leaves only this helper, so a caller carries on after a failed save.
void writePicture(const QString& path, int width, int height, QImage::Format format, auto colourAt) {
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, colourAt(x, y));
    ASSERT_TRUE(image.save(path)) << path.toStdString();
}

// Reads level 0 of whatever texture is bound, so the caller must bind it or rely on the loader
// having done so. The component count has to match the format: 3 for GL_RGB, 4 for GL_RGBA.
std::vector<unsigned char> textureImage(GLenum target, GLenum format, int components) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * components);
    // The default alignment of 4 pads rows: a 3-pixel RGB row of 9 bytes would take 12, and the
    // read would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST_F(LoadersGLTest, RgbaTextureIsUploadedBottomRowFirst) {
    // no alpha channel in the file: it must be converted, not read past the decoded data
    writePicture("pic.png", 256, 128, QImage::Format_RGB888,
                 [](int, int y) { return y < 64 ? QColor(255, 0, 0) : QColor(0, 0, 255); });
    GLuint texture = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(test::succeeded(loadTextureRGBA("pic.png", texture)));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("filename pic.png\nloaded image dimensions h: 128 w: 256\n"), std::string::npos)
        << out;

    ASSERT_TRUE(glIsTexture(texture));
    GLint w = 0, h = 0, internal = 0, env = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(internal, GL_RGBA);
    EXPECT_EQ(env, GL_REPLACE);
    // GL's first row is the bottom one, so the first pixel is blue, from the lower half of the
    // picture, and the last pixel is red, from the top.
    const auto pixels = textureImage(GL_TEXTURE_2D, GL_RGBA, 4);
    EXPECT_EQ((Rgba{pixels[0], pixels[1], pixels[2], pixels[3]}), (Rgba{0, 0, 255, 255}));  // the bottom row
    const std::size_t last = pixels.size() - 4;
    EXPECT_EQ((Rgba{pixels[last], pixels[last + 1], pixels[last + 2], pixels[last + 3]}),
              (Rgba{255, 0, 0, 255}));
    glDeleteTextures(1, &texture);
}

TEST_F(LoadersGLTest, RgbTextureDropsAlphaAndKeepsOddRows) {
    // Three RGB pixels make 9 bytes, not a multiple of four, so a wrong row alignment in the
    // upload would shift the second row. The low alpha values must simply vanish, leaving the
    // colours at full strength instead of blended.
    writePicture("alpha.png", 3, 2, QImage::Format_RGBA8888,
                 [](int x, int) { return x < 2 ? QColor(255, 0, 0, 100) : QColor(0, 255, 0, 30); });
    GLuint texture = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(test::succeeded(loadTextureRGB("alpha.png", texture)));
    ::testing::internal::GetCapturedStdout();
    GLint internal = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, GL_RGB);
    const auto pixels = textureImage(GL_TEXTURE_2D, GL_RGB, 3);
    ASSERT_EQ(pixels.size(), 18u);
    for (int row = 0; row < 2; ++row) {
        const unsigned char* p = &pixels[static_cast<std::size_t>(row) * 9];
        EXPECT_EQ((std::vector<int>(p, p + 9)), (std::vector<int>{255, 0, 0, 255, 0, 0, 0, 255, 0})) << row;
    }
    glDeleteTextures(1, &texture);
}

TEST_F(LoadersGLTest, PictureThatDoesNotLoadLeavesOneWhiteTexel) {
    // Begins with the real PNG signature, so the file looks like a picture until its contents are
    // decoded.
    test::writeWholeFile("garbage.png", "\x89PNG\r\n\x1a\n but then nothing useful");
    // Called for its side effect: it puts picture.fifo in place for the loop below.
    test::specialFiles("picture");
    // A missing file, a broken one, a directory, a FIFO and a device that never ends, each tried
    // with both loaders.
    for (const char* path :
         {"../Data/no_such_picture.png", "garbage.png", "../Data", "picture.fifo", "/dev/zero"}) {
        for (bool rgba : {true, false}) {
            GLuint texture = 0;
            ::testing::internal::CaptureStdout();
            LoadResult loaded;
            EXPECT_TRUE(test::returnsPromptly(
                [&] { loaded = rgba ? loadTextureRGBA(path, texture) : loadTextureRGB(path, texture); },
                "picture.fifo"))
                << path;
            EXPECT_FALSE(loaded) << path;
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(loaded.message.rfind(std::string("error in loading image ") + path + ": ", 0), 0u)
                << loaded.message;
            ::testing::internal::GetCapturedStdout();
            ASSERT_TRUE(glIsTexture(texture));
            GLint w = 0, h = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            EXPECT_EQ(w, 1);
            EXPECT_EQ(h, 1);
            // Works for the RGB loader too: GL returns full alpha for a texture that has none.
            const auto texel = textureImage(GL_TEXTURE_2D, GL_RGBA, 4);
            EXPECT_EQ((Rgba{texel[0], texel[1], texel[2], texel[3]}), kWhite);
            glDeleteTextures(1, &texture);
        }
        // The failure must also reach the log, which is read from the working directory.
        EXPECT_NE(test::readWholeFile("logfile.txt").find(std::string("error in loading image ") + path),
                  std::string::npos);
    }
}

struct CubeFace {
    const char* file;
    QColor colour;
    GLenum target;  // where the picture must end up
};

// The z pictures are crossed on purpose: posz goes to the negative z face and negz to the positive
// one. All six colours differ, so a picture on the wrong face is noticed.
const CubeFace kCubeFaces[6] = {
    {"posx.jpg", QColor(255, 0, 0), GL_TEXTURE_CUBE_MAP_POSITIVE_X},
    {"negx.jpg", QColor(0, 255, 0), GL_TEXTURE_CUBE_MAP_NEGATIVE_X},
    {"posy.jpg", QColor(0, 0, 255), GL_TEXTURE_CUBE_MAP_POSITIVE_Y},
    {"negy.jpg", QColor(255, 255, 0), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y},
    {"posz.jpg", QColor(0, 255, 255), GL_TEXTURE_CUBE_MAP_NEGATIVE_Z},
    {"negz.jpg", QColor(255, 0, 255), GL_TEXTURE_CUBE_MAP_POSITIVE_Z},
};

// Rewrites all six files on each call, so a test that deletes one does not affect the next.
void writeCubeFaces() {
    ASSERT_TRUE(QDir().mkpath("../Data/Textures/cubemap"));
    for (const CubeFace& face : kCubeFaces) {
        // negy is smaller than a face: it must be scaled, not read past its end
        const int size = std::string(face.file) == "negy.jpg" ? 64 : 512;
        writePicture(QString("../Data/Textures/cubemap/") + face.file, size, size, QImage::Format_RGB888,
                     [&](int, int) { return face.colour; });
    }
}

// The cube map must already be bound. Every face is expected at 512 x 512, including the one
// scaled up from 64. Only the centre pixel is compared, with a tolerance of 8 because JPEG does
// not keep colours exactly.
void expectFace(GLenum target, QColor colour) {
    GLint w = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 512);
    const auto pixels = textureImage(target, GL_RGB, 3);
    ASSERT_EQ(pixels.size(), 512u * 512u * 3u);
    const unsigned char* centre = &pixels[(256u * 512u + 256u) * 3u];
    EXPECT_NEAR(centre[0], colour.red(), 8) << target;
    EXPECT_NEAR(centre[1], colour.green(), 8) << target;
    EXPECT_NEAR(centre[2], colour.blue(), 8) << target;
}

TEST_F(LoadersGLTest, CubeMapFacesWithTheZPairCrossed) {
    writeCubeFaces();
    GLuint texture = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(test::succeeded(loadCubeMap(texture)));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("loading cubemap\n"), std::string::npos);
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    for (const CubeFace& face : kCubeFaces) expectFace(face.target, face.colour);
    GLint wrap = 0;
    // The third coordinate matters for a cube map, and clamping it to the edge keeps border texels
    // out of the seams.
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    glDeleteTextures(1, &texture);
}

TEST_F(LoadersGLTest, CubeMapWithAMissingFaceGoesOn) {
    writeCubeFaces();
    // Has to follow writeCubeFaces(), which would put the file back.
    std::remove("../Data/Textures/cubemap/negx.jpg");
    GLuint texture = 0;
    ::testing::internal::CaptureStdout();
    const LoadResult loaded = loadCubeMap(texture);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_NE(loaded.message.find("error in loading image ../Data/Textures/cubemap/negx.jpg: "),
              std::string::npos)
        << loaded.message;
    EXPECT_NE(out.find(" error in loading image negx.jpg \n"), std::string::npos) << out;
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    // The missing face becomes mid grey at full size, so the cube map still has all its faces; the
    // check after it shows that a later picture was still loaded.
    expectFace(GL_TEXTURE_CUBE_MAP_NEGATIVE_X, QColor(128, 128, 128));
    expectFace(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, QColor(255, 0, 255));
    glDeleteTextures(1, &texture);
}

TEST_F(LoadersGLTest, DiscAndSectorCoverTheirArea) {
    clear(0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    // Radius 0.5. The probe at (-0.3, -0.3) is about 0.42 from the centre and inside, while (0.4,
    // 0.4) is about 0.57 away and outside.
    drawDisc(0.5f, 64);
    savePicture("disc.png");
    EXPECT_EQ(at(0.0f, 0.0f), kWhite);
    EXPECT_EQ(at(0.4f, 0.0f), kWhite);
    EXPECT_EQ(at(-0.3f, -0.3f), kWhite);
    EXPECT_EQ(at(0.6f, 0.0f), kBlack);
    EXPECT_EQ(at(0.4f, 0.4f), kBlack);  // inside the square, outside the circle

    clear(0.0f);
    // Angles run from 0 to a quarter turn at radius 0.8: (0.4, 0.4) is about 0.57 out and covered,
    // (0.7, 0.7) is about 0.99 out and not. The other two probes lie in neighbouring quadrants.
    drawDiscSector(0.8f, 0.0f, 1.5707964f, 16);  // the first quadrant
    savePicture("sector.png");
    EXPECT_EQ(at(0.4f, 0.4f), kWhite);
    EXPECT_EQ(at(-0.4f, 0.4f), kBlack);
    EXPECT_EQ(at(0.4f, -0.4f), kBlack);
    EXPECT_EQ(at(0.7f, 0.7f), kBlack);

    EXPECT_EQ(intToText(-42), "-42");
    EXPECT_EQ(intToText(2147483647), "2147483647");
}

}  // namespace
}  // namespace tsr
