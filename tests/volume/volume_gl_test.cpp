// The volume textures with real GL: 3D textures with their empty border, the changed-region upload
// (counted at the GL entry point and read back), the whole-volume upload and the start-up load.
#include <GL/glew.h>

#include "volume/DensityField.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include "VolumeTestFiles.h"
#include "support/GLTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <vector>

namespace tsr {
namespace {

using test::CapturedLog;
using test::writeVolume;

// Every glTexSubImage3D the code makes passes through here before reaching the driver.
struct Upload {
    // The box as passed to GL: x, y, z is its lowest corner and w, h, d its size in texels, so it
    // covers x up to x + w - 1. Level, format and type are not recorded.
    GLenum target;
    GLint x, y, z;
    GLsizei w, h, d;
};
// GLEW turns a call of glTexSubImage3D into a call through the global pointer __glewTexSubImage3D.
// Swapping that pointer therefore reroutes the calls of the volume code as well, without changing
// it.
PFNGLTEXSUBIMAGE3DPROC realTexSubImage3D = nullptr;
std::vector<Upload> uploads;

// The signature and GLAPIENTRY must match PFNGLTEXSUBIMAGE3DPROC exactly, because this function is
// installed in place of the driver's. It records the box and then forwards all arguments
// unchanged, so textures are really filled and can be read back.
void GLAPIENTRY countingTexSubImage3D(GLenum target, GLint level, GLint x, GLint y, GLint z, GLsizei w,
                                      GLsizei h, GLsizei d, GLenum format, GLenum type, const void* pixels) {
    uploads.push_back({target, x, y, z, w, h, d});
    realTexSubImage3D(target, level, x, y, z, w, h, d, format, type, pixels);
}

// The sum wraps modulo 256: pattern(5, 6, 7) is 1 + 35 + 78 + 203 = 317, stored as 61. The step
// differs per axis, so swapped axes or a shifted offset give different bytes.
std::uint8_t pattern(int x, int y, int z) {
    return static_cast<std::uint8_t>(1 + x * 7 + y * 13 + z * 29);
}

// dx, dy and dz must be the size of level 0, since glGetTexImage writes the whole image into a
// buffer sized from them. The texture stays bound to GL_TEXTURE_3D afterwards.
std::vector<std::uint8_t> readTexture3D(GLuint texture, int dx, int dy, int dz) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(dx) * dy * dz);
    glBindTexture(GL_TEXTURE_3D, texture);
    // With the default alignment of 4, the 3-byte rows of the small volume would be padded to 4
    // bytes and run past the end of the 27-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

// Swaps the GL upload entry point around each test, so a test can check how many uploads were made
// and which box each one covered.
class VolumeGLTest : public test::GLTest {
protected:
    void SetUp() override {
        test::GLTest::SetUp();
        // The pointer is saved after the base set-up, so the wrapper forwards to whatever entry
        // point is current by then. Saving must come before the swap, or the wrapper would call
        // itself without end.
        realTexSubImage3D = __glewTexSubImage3D;
        __glewTexSubImage3D = countingTexSubImage3D;
        // The list is shared by the whole program, so boxes left by the previous test would spoil
        // the counts.
        uploads.clear();
    }
    void TearDown() override {
        // The driver's pointer goes back before the next test saves it again. Without this, the
        // next SetUp would save the wrapper as the real function.
        __glewTexSubImage3D = realTexSubImage3D;
        // GL keeps an error until it is asked for, so this one check also catches an error raised
        // by an earlier call in the test.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // A 24 x 20 x 16 store of pattern bytes whose bone texture holds the same bytes (no border).
    void makeStore(VolumeData& store) {
        writeVolume("labels.vdf", kX, kY, kZ, [](int, int, int) { return 1; });
        writeVolume("bone.vdf", kX, kY, kZ, pattern);
        // The labels are loaded before the bone data, the same order as in the other tests here.
        ASSERT_TRUE(store.loadVolumeInfo("labels.vdf"));
        ASSERT_TRUE(store.loadBoneData("bone.vdf"));
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_3D, texture);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kX) * kY * kZ);
        // The texture is filled from the store rather than from pattern directly. The upload tests
        // compare it with pattern, so they also need byteToValue followed by valueToByte to give
        // back the same byte.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = valueToByte(store.density()[i]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, kX, kY, kZ, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     bytes.data());
        store.setBoneTexture(texture);
    }

    // Three different sizes, so a mix-up of width, height and depth cannot pass unnoticed.
    static constexpr int kX = 24, kY = 20, kZ = 16;
    CapturedLog log{"volume_gl"};
};

TEST_F(VolumeGLTest, CreateTextureHasAnEmptyBorderAndTheTruncatedBytes) {
    DensityField field(12, 10, 9);
    // Each value lies just below an exact byte value. Truncation then gives the byte one lower,
    // while rounding would give the pattern byte itself: voxel (4, 4, 4) has pattern 197 and must
    // arrive as 196.
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) field.setValueAt(x, y, z, byteToValue(pattern(x, y, z)) - 0.0001f);
    const GLuint texture = field.createTexture(GL_LINEAR);
    ASSERT_NE(texture, 0u);
    GLint bound = 0, filter = 0, wrapR = 0, width = 0, depth = 0, format = 0;
    // createTexture leaves the new texture bound, and the parameter queries below rely on it.
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, &wrapR);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH, &depth);
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(wrapR, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(depth, 9);
    EXPECT_EQ(format, GL_LUMINANCE);

    const std::vector<std::uint8_t> bytes = readTexture3D(texture, 12, 10, 9);
    std::size_t i = 0;
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x, ++i) {
                // The border is four texels deep on every side. Of 12 x 10 x 9 texels that leaves
                // x 4..7, y 4..5 and the single plane z = 4, where the pattern runs from 197 to
                // 231 and so neither wraps nor equals the border's 0.
                const bool border = x < 4 || x >= 8 || y < 4 || y >= 6 || z < 4 || z >= 5;
                EXPECT_EQ(bytes[i], border ? 0 : pattern(x, y, z) - 1) << x << "," << y << "," << z;
            }
    glDeleteTextures(1, &texture);
    // A field without voxels yields texture name 0, not an empty texture.
    EXPECT_EQ(DensityField().createTexture(GL_NEAREST), 0u);
}

TEST_F(VolumeGLTest, CommitUploadsTheBoxOnceOneAxisExceedsTheThreshold) {
    VolumeData store(1024);
    makeStore(store);

    store.commit();  // empty box: no GL call at all
    EXPECT_TRUE(uploads.empty());

    // a carve-sized block (extent 4) waits
    for (int z = 4; z < 8; ++z)
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 8; ++x) store.setDensityAt(x, y, z, 0.0f);
    // Setting a density does not grow the box, the caller has to. The second corner is exclusive:
    // voxels 4..7 are reported as 4 and 8, which gives an extent of 4.
    store.growBox(4, 4, 4);
    store.growBox(8, 8, 8);
    store.commit();
    EXPECT_TRUE(uploads.empty());
    // A commit that uploads nothing must keep the box, or the waiting change would be lost to the
    // next commit.
    EXPECT_EQ(store.boxExtent(), (Int3{4, 4, 4}));

    // a second block further along x: the box is now 4..17 (extent 13) and goes in one call
    for (int z = 4; z < 8; ++z)
        for (int y = 4; y < 8; ++y)
            for (int x = 13; x < 17; ++x) store.setDensityAt(x, y, z, byteToValue(3));
    store.setDensityAt(20, 6, 6, 0.0f);  // changed outside the box: must not reach the texture
    // This corner already lies inside the box, only the next one extends it to x = 17. The
    // untouched gap x 8..12 becomes part of the box and is sent along with its old bytes.
    store.growBox(13, 4, 4);
    store.growBox(17, 8, 8);
    store.commit();
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(uploads.size(), 1u);
    const Upload& up = uploads[0];
    EXPECT_EQ(up.target, static_cast<GLenum>(GL_TEXTURE_3D));
    EXPECT_EQ((std::array<int, 6>{up.x, up.y, up.z, up.w, up.h, up.d}),
              (std::array<int, 6>{4, 4, 4, 13, 4, 4}));
    EXPECT_TRUE(store.boxEmpty());

    const std::vector<std::uint8_t> bytes = readTexture3D(store.boneTexture(), kX, kY, kZ);
    std::size_t i = 0;
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x, ++i) {
                // The box is 13 wide but its rows lie 24 apart in the store. An upload that took
                // the rows as tightly packed would show up here as wrong bytes inside the box.
                const bool inBox = x >= 4 && x < 17 && y >= 4 && y < 8 && z >= 4 && z < 8;
                const std::uint8_t expected =
                    inBox ? valueToByte(store.densityAt(x, y, z)) : pattern(x, y, z);
                ASSERT_EQ(bytes[i], expected) << x << "," << y << "," << z;
            }
    // The store holds 0 for this voxel, yet the texture keeps the old byte: 1 + 140 + 78 + 174 =
    // 393, stored as 137.
    EXPECT_EQ(bytes[store.indexOf(20, 6, 6)], pattern(20, 6, 6));
    // The upload emptied the box, so a second commit has nothing to send and the count stays at
    // one.
    store.commit();
    EXPECT_EQ(uploads.size(), 1u);
}

TEST_F(VolumeGLTest, CommitWholeVolumeAndSessionLoadUploadEveryPlane) {
    VolumeData store(1024);
    makeStore(store);
    // Written straight into the array, past growBox. The box stays empty, so commit would send
    // nothing and only commitWholeVolume brings these values to the texture.
    for (int i = 0; i < store.voxelCount(); ++i) store.density()[i] = byteToValue(200);
    // pixel store and unpack buffer left set by other code must not garble the upload
    GLuint pbo = 0;
    glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
    // While an unpack buffer is bound, GL takes the pixel pointer as an offset into it. These 64
    // bytes are far fewer than the 24 * 20 * 16 = 7680 of the volume, so an upload that left the
    // buffer bound would fail.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 5);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 2);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    store.commitWholeVolume();
    // The upload has to put the caller's state back as well as work around it. The values are read
    // before the test resets them below.
    GLint rowLength = 0, alignment = 0, boundPbo = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &boundPbo);
    EXPECT_EQ(rowLength, 5);
    EXPECT_EQ(alignment, 4);
    EXPECT_EQ(static_cast<GLuint>(boundPbo), pbo);
    // The test's own state is undone here, because the textures created and uploaded further down
    // would otherwise be read with a row length of 5.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &pbo);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ASSERT_EQ(uploads.size(), 1u);
    const Upload& whole = uploads[0];
    EXPECT_EQ((std::array<int, 6>{whole.x, whole.y, whole.z, whole.w, whole.h, whole.d}),
              (std::array<int, 6>{0, 0, 0, kX, kY, kZ}));
    std::vector<std::uint8_t> bytes = readTexture3D(store.boneTexture(), kX, kY, kZ);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(bytes.size(), 200));  // last planes included
    EXPECT_TRUE(store.boxEmpty());

    // a session load replaces the density and uploads all of it, even for a volume below the threshold
    ASSERT_TRUE(store.saveData("gl_session.vd"));
    VolumeData small(1024);
    writeVolume("small_labels.vdf", 3, 3, 3, [](int, int, int) { return 1; });
    ASSERT_TRUE(small.loadVolumeInfo("small_labels.vdf"));
    // The label file doubles as bone data, since only the matching size matters here.
    ASSERT_TRUE(small.loadBoneData("small_labels.vdf"));
    // With 3 texels per axis every texel falls within the four-texel border, so the texture starts
    // as all zeros and the 90s read back later can only come from loadData.
    DensityField empty(3, 3, 3);
    small.setBoneTexture(empty.createTexture(GL_LINEAR));
    // Cleared after the texture is made, so only the upload by loadData is counted.
    uploads.clear();
    // The fifth argument is the payload length written in the header, here the true 3 * 3 * 3 =
    // 27.
    test::writeRawVolume("small_session.vd", 3, 3, 3, 27, std::vector<std::uint8_t>(27, 90));
    ASSERT_TRUE(small.loadData("small_session.vd"));
    ASSERT_EQ(uploads.size(), 1u);
    bytes = readTexture3D(small.boneTexture(), 3, 3, 3);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(27, 90));
}

class VolumeManagerGLTest : public VolumeGLTest {
protected:
    // The one texel of a one-layer uncompressed colour texture, or {-1,...} for any other texture.
    static std::array<int, 4> plainColour(GLuint texture) {
        glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, texture);
        // compressed starts at 1, so a query that fails and writes nothing makes the texture count
        // as not plain.
        GLint w = 0, h = 0, layers = 0, compressed = 1;
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_DEPTH, &layers);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_COMPRESSED, &compressed);
        // This check must come before the read-back, because texel has room for a single RGBA
        // texel only.
        if (w != 1 || h != 1 || layers != 1 || compressed) return {-1, -1, -1, -1};
        std::uint8_t texel[4] = {};
        glGetTexImage(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        return {texel[0], texel[1], texel[2], texel[3]};
    }

    // The data set in the scratch ../Data: 32 x 32 x 16 labels, bone, flipped bone, further volume.
    static void writeDataSet(const char* colourFourCC) {
        writeVolume("../Data/test_info.vdf", 32, 32, 16, [](int x, int, int) { return x < 16 ? 1 : 4; });
        // The two bone files differ on purpose of checking: this one ends up in the store's
        // densities, bone_flip.vdf with its constant 255 in the bone texture.
        writeVolume("../Data/voxel_data.vdf", 32, 32, 16, pattern);
        writeVolume("../Data/bone_flip.vdf", 32, 32, 16, [](int, int, int) { return 255; });
        writeVolume("../Data/test.vdf", 32, 32, 16, [](int, int, int) { return 128; });
        // The directory outlives a single case, so a colour file from the previous case must go.
        // With a null colourFourCC none is written and the data set has no colour volume.
        std::filesystem::remove("../Data/CV.dat");
        if (colourFourCC) test::writeDdsVolume("../Data/CV.dat", 32, 32, 16, colourFourCC);
    }
};

TEST_F(VolumeManagerGLTest, LoadVolumesFillsTheStoreAndTheFourTextures) {
    writeDataSet("DXT5");
    VolumeManager manager;
    VolumeManager::setInstanceForTesting(&manager);
    VolumeManager::instance().loadVolumes();
    // The instance is reset before manager goes out of scope, so no pointer to a destroyed object
    // stays behind.
    VolumeManager::setInstanceForTesting(nullptr);
    VolumeData& store = *manager.volumeData();
    EXPECT_EQ(store.voxelCount(), 32 * 32 * 16);
    EXPECT_EQ(store.labelAt(20, 3, 3), 4);
    EXPECT_EQ(store.densityAt(5, 6, 7), byteToValue(pattern(5, 6, 7)));

    ASSERT_NE(store.labelTexture(), 0u);
    ASSERT_NE(store.boneTexture(), 0u);
    ASSERT_NE(store.otherTexture(), 0u);
    ASSERT_NE(store.colourTexture(), 0u);
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_3D, store.labelTexture());
    glGetTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, &filter);
    // Linear filtering between the labels 1 and 4 would produce values such as 2 or 3 that belong
    // to other labels.
    EXPECT_EQ(filter, GL_NEAREST);
    std::vector<std::uint8_t> labels = readTexture3D(store.labelTexture(), 32, 32, 16);
    EXPECT_EQ(labels[store.indexOf(20, 8, 8)], 4);
    EXPECT_EQ(labels[store.indexOf(10, 8, 8)], 1);
    EXPECT_EQ(labels[store.indexOf(2, 8, 8)], 0);  // border
    // 255 shows that the texture came from bone_flip.vdf: the pattern of voxel_data.vdf would give
    // 491 - 256 = 235 at this voxel.
    EXPECT_EQ(readTexture3D(store.boneTexture(), 32, 32, 16)[store.indexOf(10, 10, 10)], 255);
    EXPECT_EQ(readTexture3D(store.otherTexture(), 32, 32, 16)[store.indexOf(10, 10, 10)], 128);

    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, store.colourTexture());
    GLint width = 0, layers = 0, compressed = 0, size = 0, format = 0, wrap = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_DEPTH, &layers);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_R, &wrap);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(layers, 16);
    EXPECT_EQ(compressed, GL_TRUE);
    EXPECT_EQ(size, 32 * 32 * 16);  // 16 bytes per 4 x 4 block
    EXPECT_EQ(format, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    EXPECT_EQ(wrap, GL_CLAMP_TO_BORDER);
    EXPECT_TRUE(log.contains("GL_COMPRESSED_RGBA_S3TC_DXT5_EXT\n"));

    // the colour volume decodes to the block's grey
    std::vector<std::uint8_t> texels(32 * 32 * 16 * 4);
    glGetTexImage(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Texel 7 of the first row in layer 15, the last one, so a load that stopped early would be
    // noticed. The tolerance leaves room for the rounding of S3TC colours; the alpha below must be
    // exact.
    EXPECT_NEAR(texels[4 * (32 * 32 * 15 + 7)], 132, 2);
    EXPECT_EQ(texels[4 * (32 * 32 * 15 + 7) + 3], 255);
}

TEST_F(VolumeManagerGLTest, EveryVolumeMustAgreeWithTheLabelsAndTheBoneVolumeMustLoad) {
    // Returns a writer that runs later, so the sizes are captured by value; the parameters
    // themselves are gone by then.
    const auto volume = [](int x, int y, int z) {
        return [=](const std::string& path) { writeVolume(path, x, y, z, [](int, int, int) { return 9; }); };
    };
    // The header promises 32 * 32 * 16 = 16384 bytes but only 100 follow.
    const auto truncated = [](const std::string& path) {
        test::writeRawVolume(path, 32, 32, 16, 32 * 32 * 16, std::vector<std::uint8_t>(100, 9));
    };
    const auto missing = [](const std::string& path) { std::filesystem::remove(path); };
    const auto colour = [](int x, int y, int z) {
        return [=](const std::string& path) { test::writeDdsVolume(path, x, y, z, "DXT5"); };
    };
    // make gets the full path and replaces or removes one file of an otherwise good data set.
    // message needs to be only a part of the reported text.
    struct Case {
        const char* file;
        std::function<void(const std::string&)> make;
        VolumeError error;
        const char* message;
    };
    const Case cases[] = {
        // larger than the labels: the occupancy read-back of the bone texture would overflow its buffer
        {"bone_flip.vdf", volume(32, 32, 20), VolumeError::SizeMismatch,
         "../Data/bone_flip.vdf has 32 x 32 x 20 voxels, the label volume 32 x 32 x 16"},
        {"bone_flip.vdf", volume(16, 32, 16), VolumeError::SizeMismatch, "bone_flip.vdf has 16 x 32 x 16"},
        {"bone_flip.vdf", missing, VolumeError::NotFound,
         "cannot open ../Data/bone_flip.vdf: No such file or directory"},
        {"bone_flip.vdf", truncated, VolumeError::BadHeader, "../Data/bone_flip.vdf: payload length"},
        {"test.vdf", volume(32, 32, 15), VolumeError::SizeMismatch, "../Data/test.vdf has 32 x 32 x 15"},
        {"test.vdf", truncated, VolumeError::BadHeader, "../Data/test.vdf: payload length"},
        {"CV.dat", colour(32, 32, 8), VolumeError::SizeMismatch,
         "../Data/CV.dat has 32 x 32 x 8 voxels, the label volume 32 x 32 x 16"},
        {"CV.dat", colour(64, 32, 16), VolumeError::SizeMismatch, "CV.dat has 64 x 32 x 16"},
    };
    // Each case starts from a complete data set and a new manager, so the reported error can only
    // stem from the one file that make changed.
    for (const Case& c : cases) {
        writeDataSet("DXT5");
        c.make(std::string("../Data/") + c.file);
        VolumeManager manager;
        const VolumeResult r = manager.loadVolumesFrom("../Data");
        EXPECT_EQ(r.error, c.error) << c.message << ": " << r.message;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    }
}

// An absent or unreadable colour volume is only a warning and loading succeeds, unlike a readable
// one of the wrong size, which is refused with SizeMismatch.
TEST_F(VolumeManagerGLTest, WithoutAColourVolumeTheBoneIsPlainAndTheUserIsTold) {
    struct Case {
        const char* label;
        std::function<void()> spoil;
        const char* why;
    };
    const Case cases[] = {
        {"missing", [] { std::filesystem::remove("../Data/CV.dat"); }, "../Data/CV.dat"},
        {"DXT1 header over DXT5 data",
         [] {
             // The format code sits at byte 84, after the 4 magic bytes and 80 bytes of header.
             // DXT1 needs 8 bytes per 4 x 4 block and DXT5 16, so the file now holds 16384 bytes
             // where its header calls for 8192.
             std::vector<std::uint8_t> bytes = test::readBytes("../Data/CV.dat");
             std::copy_n("DXT1", 4, bytes.begin() + 84);
             test::writeBytes("../Data/CV.dat", bytes);
         },
         "the size does not match the format"},
        {"garbage", [] { test::writeBytes("../Data/CV.dat", std::vector<std::uint8_t>(300, 0x5A)); },
         "not a DDS file"},
    };
    for (const Case& c : cases) {
        writeDataSet("DXT5");
        c.spoil();
        VolumeManager manager;
        ASSERT_TRUE(manager.loadVolumesFrom("../Data")) << c.label;
        // rfind with position 0 yields 0 only if the warning begins with this text.
        EXPECT_EQ(manager.warning().rfind("No colour volume, the bone is shown in plain bone colour: ", 0),
                  0u)
            << manager.warning();
        EXPECT_NE(manager.warning().find(c.why), std::string::npos) << manager.warning();
        EXPECT_TRUE(log.contains(manager.warning())) << c.label;
        EXPECT_EQ(plainColour(manager.volumeData()->colourTexture()),
                  (std::array<int, 4>{238, 229, 205, 255}))
            << c.label;
    }

    // a sound data set warns of nothing; one without the further volume still starts, without its texture
    writeDataSet("DXT5");
    // Only absence is tolerated for this volume; a truncated or wrongly sized test.vdf makes the
    // load fail.
    std::filesystem::remove("../Data/test.vdf");
    VolumeManager manager;
    ASSERT_TRUE(manager.loadVolumesFrom("../Data"));
    EXPECT_TRUE(manager.warning().empty()) << manager.warning();
    EXPECT_EQ(manager.volumeData()->otherTexture(), 0u);
    EXPECT_EQ(plainColour(manager.volumeData()->colourTexture())[0], -1);  // the real colour volume
}

TEST_F(VolumeManagerGLTest, ColourVolumeFormatsAndRefusals) {
    struct Case {
        const char* fourCC;  // nullptr: no file
        const char* logLine;
        int imageSize;  // 0: no texture
    };
    // DXT1 stores 8 bytes per 4 x 4 block: 64 blocks make 512 bytes per layer, 8192 for 16 layers.
    const Case cases[] = {
        {"DXT1", "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT\n", 32 * 32 * 16 / 2},
        {nullptr, "Colour volume ../Data/CV.dat not loaded", 0},
    };
    for (const Case& c : cases) {
        writeDataSet(c.fourCC);
        VolumeManager manager;
        ASSERT_TRUE(manager.loadVolumesFrom("../Data"));
        const GLuint colour = manager.volumeData()->colourTexture();
        EXPECT_TRUE(log.contains(c.logLine)) << c.logLine;
        if (c.imageSize == 0) {  // the plain bone colour stands in
            ASSERT_NE(colour, 0u);
            EXPECT_EQ(plainColour(colour), (std::array<int, 4>{238, 229, 205, 255}));
            // The missing colour volume must not keep the bone texture from being loaded.
            EXPECT_NE(manager.volumeData()->boneTexture(), 0u);
            continue;
        }
        ASSERT_NE(colour, 0u);
        GLint size = 0;
        glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, colour);
        glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        EXPECT_EQ(size, c.imageSize);
    }

    // not a compressed volume: a flat DXT5 image, an uncompressed DDS and garbage
    std::string error;
    // Starts as a valid file of one layer; the two bytes cleared below turn it into a flat image,
    // so the refusal comes from the missing volume marks and not from damaged data.
    test::writeDdsVolume("flat.dds", 32, 32, 1, "DXT5");
    std::vector<std::uint8_t> flat = test::readBytes("flat.dds");
    // Offsets count from the header, which follows the 4 magic bytes. The fields are
    // little-endian, so clearing the lowest byte turns a depth of 1 into 0.
    flat[4 + 20] = 0;       // depth 0
    flat[4 + 108 + 2] = 0;  // caps2: no volume flag
    test::writeBytes("flat.dds", flat);
    // 200 bytes are more than the 128 of magic and header, so the file is not refused merely for
    // being too short to hold them.
    std::vector<std::uint8_t> garbage(200, 0x5A);
    test::writeBytes("garbage.dds", garbage);
    for (const char* path : {"flat.dds", "garbage.dds", "missing.dds"}) {
        // A refusal returns texture name 0, and the log names the path.
        EXPECT_EQ(loadColourVolume(path, &error), 0u) << path;
        EXPECT_FALSE(error.empty()) << path;
        EXPECT_TRUE(log.contains(std::string("Colour volume ") + path + " not loaded")) << path;
    }
}

}  // namespace
}  // namespace tsr
