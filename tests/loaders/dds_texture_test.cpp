/*
 * Builds small DDS files in memory, loads them with DdsTexture and checks the sizes, formats,
 * bytes or refusal that come back. The helpers at the top stack on each other: spec() describes a
 * flat texture, volume(), cube(), rgb16() and headerSize() alter that description, and makeDds()
 * joins it to a payload. A table of malformed files runs through one parameterised test, while the
 * later tests load good files and compare the stored bytes with a flip worked out by hand. The
 * volume-loader tests also write files to the working directory, because loadCompressedVolume
 * takes a path.
 */
#include "loaders/dds/DdsTexture.h"

#include "DdsTestFiles.h"
#include "LoaderTestUtil.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tsr {
namespace {

using test::DdsSpec;
using test::dxt5Block;
using test::makeDds;
using Bytes = std::vector<std::uint8_t>;

// Joins the parts in the order given, so a payload of several blocks can be written block by
// block.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The error need only occur somewhere in the loader's message.
struct BadFile {
    const char* label;
    Bytes bytes;
    const char* error;
};

DdsSpec spec(std::uint32_t w, std::uint32_t h, const char* fourCC = "DXT5") {
    DdsSpec s;
    s.width = w;
    s.height = h;
    s.fourCC = fourCC;
    return s;
}

// The payload is a count of zero bytes and is not checked against the size the header declares,
// which is how the truncated cases are made.
Bytes withHeader(const DdsSpec& s, std::size_t payload) {
    return makeDds(s, Bytes(payload, 0));
}

class DdsBadFile : public ::testing::TestWithParam<BadFile> {};

// Besides the message, this checks that a refused load leaves nothing readable: null pointers,
// size, format and depth at 0, and even layer 0 out of range.
TEST_P(DdsBadFile, IsRefusedWithAClearErrorAndNoSurface) {
    const BadFile& c = GetParam();
    DdsTexture dds;
    const LoadResult read = dds.loadFromMemory(c.bytes);
    EXPECT_FALSE(read);
    EXPECT_NE(read.message.find(c.error), std::string::npos) << read.message;
    EXPECT_TRUE(dds.empty());
    EXPECT_EQ(dds.data(), nullptr);
    EXPECT_EQ(dds.layer(0), nullptr);
    EXPECT_EQ(dds.size(), 0u);
    EXPECT_EQ(dds.format(), 0u);
    EXPECT_EQ(dds.depth(), 0);
}

BadFile headerCase(const char* label, DdsSpec s, std::size_t payload, const char* error) {
    return {label, withHeader(s, payload), error};
}

// Sets depth and caps2 on top of spec(); files built this way are the ones the loader reports as
// DdsKind::Volume.
DdsSpec volume(std::uint32_t w, std::uint32_t h, std::uint32_t d, const char* fourCC = "DXT5") {
    DdsSpec s = spec(w, h, fourCC);
    s.depth = d;
    s.caps2 = 0x200000;
    return s;
}

// Takes its spec by value, so it can wrap the result of another helper, as in
// withMips(cube(0xFC00), 3).
DdsSpec withMips(DdsSpec s, std::uint32_t mips) {
    s.mipmaps = mips;
    return s;
}

// The masks take 5, 6 and 5 bits, 16 in all. At 4 x 4 that makes 32 bytes, the payload the suite
// passes, so the pixel format is left as the reason for refusal.
DdsSpec rgb16() {
    DdsSpec s = spec(4, 4, "");
    s.fourCC.clear();
    s.bitCount = 16;
    s.masks[0] = 0xF800;
    s.masks[1] = 0x07E0;
    s.masks[2] = 0x001F;
    return s;
}

DdsSpec headerSize(std::uint32_t size) {
    DdsSpec s = spec(4, 4);
    s.headerSize = size;
    return s;
}

// Each face has its own bit: 0x400 | 0x800 selects two faces, 0xFC00 has six bits set and selects
// all of them.
DdsSpec cube(std::uint32_t faces) {
    DdsSpec s = spec(4, 4, "DXT1");
    s.caps2 = 0x200 | faces;
    return s;
}

// Spoils just the last of the four magic bytes; the header and the 16-byte payload still fit a 4 x
// 4 DXT5 texture.
Bytes wrongMagic() {
    Bytes b = withHeader(spec(4, 4), 16);
    b[3] = 'X';
    return b;
}

// Sizes are picked so that one rule fails at a time. An 8 x 8 DXT5 image is 4 blocks of 16 bytes,
// so 63 bytes is one short. With 4 levels it needs 64 + 16 + 16 + 16, and shortMipmaps leaves out
// the last 16. A 4 x 4 image has only 3 levels (4, 2, 1), so asking for 4 fails although 64 bytes
// would hold them. partialCube supplies all 48 bytes of six DXT1 faces, so the face bits must be
// what is refused.
INSTANTIATE_TEST_SUITE_P(
    Headers, DdsBadFile,
    ::testing::Values(BadFile{"empty", {}, "too short"}, BadFile{"shortHeader", Bytes(100, 0), "too short"},
                      BadFile{"wrongMagic", wrongMagic(), "wrong magic"},
                      headerCase("headerSize", headerSize(100), 16, "header sizes"),
                      headerCase("zeroWidth", spec(0, 4), 16, "zero"),
                      headerCase("hugeSize", spec(0xFFFFFFFF, 0xFFFFFFFF), 16, "too large"),
                      headerCase("volumeZeroDepth", volume(4, 4, 0), 16, "zero"),
                      // 2^45 bytes declared: must be caught before allocating
                      headerCase("overflowingVolume", volume(32768, 32768, 32768), 64, "truncated"),
                      headerCase("shortPayload", spec(8, 8), 63, "truncated"),
                      headerCase("shortMipmaps", withMips(spec(8, 8), 4), 64 + 16 + 16, "truncated"),
                      headerCase("tooManyMipmaps", withMips(spec(4, 4), 4), 64, "mipmap"),
                      headerCase("otherCompression", spec(4, 4, "ATI2"), 16, "unsupported compressed format"),
                      headerCase("sixteenBitRgb", rgb16(), 32, "unsupported pixel format"),
                      headerCase("partialCube", cube(0x400 | 0x800), 48, "six faces")),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.label); });

// Alpha index row r of a DXT5 block.
int alphaRow(const std::uint8_t* block, int row) {
    // Bytes 2 to 7 form a 48-bit little-endian number with 3 bits a pixel, hence 12 bits a row:
    // row 2 starts at bit 24.
    std::uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    return static_cast<int>((bits >> (12 * row)) & 7);  // first pixel of the row
}

TEST(DdsTexture, Dxt5VolumeIsFlippedPerLayerAndExposesItsLayers) {
    // 8 x 8 x 3: four blocks a layer, tagged layer * 4 + block
    Bytes payload;
    // The tags run from 0 to 11 over 12 blocks of 16 bytes, so a block that lands in the wrong
    // layer or place is recognised by its first byte.
    for (int layer = 0; layer < 3; ++layer)
        for (int b = 0; b < 4; ++b) {
            const Bytes block = dxt5Block(static_cast<std::uint8_t>(layer * 4 + b));
            payload.insert(payload.end(), block.begin(), block.end());
        }
    const Bytes file = makeDds(volume(8, 8, 3), payload);
    test::writeWholeFile("volume.dds", std::string(file.begin(), file.end()));

    DdsTexture dds;
    ASSERT_TRUE(test::succeeded(dds.loadCompressedVolume("volume.dds")));
    EXPECT_EQ(dds.format(), dds_format::CompressedRgbaDxt5);
    EXPECT_STREQ(ddsFormatName(dds.format()), "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT");
    EXPECT_TRUE(dds.isCompressed());
    EXPECT_EQ(dds.kind(), DdsKind::Volume);
    EXPECT_EQ(dds.width(), 8);
    EXPECT_EQ(dds.height(), 8);
    EXPECT_EQ(dds.depth(), 3);
    EXPECT_EQ(dds.size(), 192u);
    EXPECT_EQ(dds.layerSize(), 64u);
    // Layers lie one after another, 64 bytes each, so layer 2 starts at 2 * 64 = 128. Valid
    // indices are 0 to 2; the two checks below expect null on either side.
    EXPECT_EQ(dds.layer(2), dds.data() + 128);
    EXPECT_EQ(dds.layer(3), nullptr);
    EXPECT_EQ(dds.layer(-1), nullptr);

    // layer 1: block rows swapped (block 0 now holds what was block 2), rows inside each block reversed
    const std::uint8_t* first = dds.layer(1);
    EXPECT_EQ(first[0], 1 * 4 + 2);
    EXPECT_EQ(first[16], 1 * 4 + 3);
    EXPECT_EQ(first[32], 1 * 4 + 0);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(alphaRow(first, row), 4 - row);
        // The colour half of a DXT5 block starts at byte 8 with 4 bytes of end colours, so its row
        // indices are bytes 12 to 15. After the flip they read 0x40, 0x30, 0x20, 0x10.
        EXPECT_EQ(first[12 + row], 0x10 * (4 - row));
    }

    DdsTexture raw;
    // With false as second argument the loader keeps the stored row order, so the bytes must equal
    // the payload exactly.
    ASSERT_TRUE(raw.loadFromMemory(file, false));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), raw.data()));

    dds.clear();
    EXPECT_TRUE(dds.empty());
    EXPECT_EQ(dds.data(), nullptr);
}

// The payload is one repeated byte, so flipping cannot show and only the sizes matter. DXT1 gives
// 8 blocks * 8 = 64 bytes a layer, the other two 128.
TEST(DdsTexture, VolumeLayerSizeFollowsTheBlockSize) {
    const struct {
        const char* fourCC;
        std::uint32_t format;
        std::size_t blockBytes;
    } cases[] = {{"DXT1", dds_format::CompressedRgbaDxt1, 8},
                 {"DXT3", dds_format::CompressedRgbaDxt3, 16},
                 {"DXT5", dds_format::CompressedRgbaDxt5, 16}};
    for (const auto& c : cases) {
        // 16 x 8 x 2 = 8 blocks a layer
        DdsTexture dds;
        ASSERT_TRUE(test::succeeded(
            dds.loadFromMemory(makeDds(volume(16, 8, 2, c.fourCC), Bytes(16 * c.blockBytes, 7)))))
            << c.fourCC;
        EXPECT_EQ(dds.format(), c.format) << c.fourCC;
        EXPECT_EQ(dds.layerSize(), 8 * c.blockBytes) << c.fourCC;
        EXPECT_EQ(dds.size(), 16 * c.blockBytes) << c.fourCC;
    }
}

TEST(DdsTexture, CompressedBlocksFlipRowByRow) {
    // Four bytes of end colours, which a flip must leave alone, then one index byte for each pixel
    // row.
    const Bytes colour = {1, 2, 3, 4, 0x11, 0x22, 0x33, 0x44};
    // A flip reverses only the rows the image really has: at height 2 the first two index bytes
    // swap and the two padding rows stay put. DXT3 has two alpha bytes a row ahead of the colour
    // part, so these move in pairs.
    const struct {
        const char* label;
        const char* fourCC;
        std::uint32_t height;
        Bytes payload;
        Bytes flipped;
    } cases[] = {
        {"dxt1", "DXT1", 4, colour, {1, 2, 3, 4, 0x44, 0x33, 0x22, 0x11}},
        {"dxt1TwoRows", "DXT1", 2, colour, {1, 2, 3, 4, 0x22, 0x11, 0x33, 0x44}},
        {"dxt1OneRow", "DXT1", 1, colour, colour},
        // a partial block row cannot move by part of a block: kept as stored
        {"dxt1SixRows", "DXT1", 6, concat({colour, colour}), concat({colour, colour})},
        {"dxt3", "DXT3", 4, concat({{10, 11, 20, 21, 30, 31, 40, 41}, colour}),
         concat({{40, 41, 30, 31, 20, 21, 10, 11}, {1, 2, 3, 4, 0x44, 0x33, 0x22, 0x11}})},
    };
    for (const auto& c : cases) {
        DdsTexture dds;
        ASSERT_TRUE(test::succeeded(dds.loadFromMemory(makeDds(spec(4, c.height, c.fourCC), c.payload))))
            << c.label;
        EXPECT_EQ(dds.kind(), DdsKind::Flat);
        // Comparing whole vectors checks the size as well as the bytes.
        EXPECT_EQ(Bytes(dds.data(), dds.data() + dds.size()), c.flipped) << c.label;
    }
}

TEST(DdsTexture, UncompressedFormatsAndRowFlip) {
    // The masks decide the channel order: red at 0xFF is the lowest byte, stored first, which
    // makes rgb, while red at 0xFF0000 makes bgr.
    const struct {
        const char* label;
        std::uint32_t bits, r, g, b, a, pixelFlags;
        std::uint32_t format;
        int components;
    } cases[] = {
        {"rgb", 24, 0xFF, 0xFF00, 0xFF0000, 0, 0x40, dds_format::Rgb, 3},
        {"bgr", 24, 0xFF0000, 0xFF00, 0xFF, 0, 0x40, dds_format::Bgr, 3},
        {"rgba", 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0x41, dds_format::Rgba, 4},
        {"bgra", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x41, dds_format::Bgra, 4},
        {"luminance", 8, 0xFF, 0, 0, 0, 0x20000, dds_format::Luminance, 1},
    };
    for (const auto& c : cases) {
        DdsSpec s = spec(2, 3, "");
        s.fourCC.clear();
        s.bitCount = c.bits;
        s.masks[0] = c.r;
        s.masks[1] = c.g;
        s.masks[2] = c.b;
        s.masks[3] = c.a;
        s.pixelFlags = c.pixelFlags;
        // Rows are tightly packed: two rgb pixels take 6 bytes, with no padding to a multiple of
        // four.
        const std::size_t row = 2 * static_cast<std::size_t>(c.components);
        Bytes payload(3 * row);
        // At most 24 bytes are filled, so every value is distinct and any misplaced byte shows.
        std::iota(payload.begin(), payload.end(), 0);
        DdsTexture dds;
        ASSERT_TRUE(test::succeeded(dds.loadFromMemory(makeDds(s, payload)))) << c.label;
        EXPECT_EQ(dds.format(), c.format) << c.label;
        EXPECT_EQ(dds.components(), c.components) << c.label;
        EXPECT_FALSE(dds.isCompressed());
        // Height 3 is odd, so rows 2, 1, 0 are expected and the middle one stays where it was.
        Bytes expected;
        for (int y = 2; y >= 0; --y)
            expected.insert(expected.end(), payload.begin() + static_cast<long>(row) * y,
                            payload.begin() + static_cast<long>(row) * (y + 1));
        EXPECT_EQ(Bytes(dds.data(), dds.data() + dds.size()), expected) << c.label;
    }
}

TEST(DdsTexture, CubeMapWithMipmapsKeepsItsFacesAsStored) {
    Bytes payload;
    // The file holds all levels of one face before the next face. The counters are bytes because
    // an int would be a narrowing error inside the braces.
    for (std::uint8_t face = 0; face < 6; ++face)
        for (std::uint8_t level = 0; level < 3; ++level)  // 4x4, 2x2, 1x1: one DXT1 block each
            payload.insert(payload.end(), {face, level, 0, 0, 1, 2, 3, 4});
    DdsTexture dds;
    ASSERT_TRUE(test::succeeded(dds.loadFromMemory(makeDds(withMips(cube(0xFC00), 3), payload))));
    EXPECT_EQ(dds.kind(), DdsKind::CubeMap);
    EXPECT_EQ(dds.numFaces(), 6);
    EXPECT_EQ(dds.numMipmaps(), 3);
    // Face 5, level 2 is block 5 * 3 + 2 = 17, the last of 18; its first two bytes repeat the face
    // and level.
    const DdsSurface& s = dds.surface(5, 2);
    EXPECT_EQ(s.width(), 1);
    EXPECT_EQ(s.height(), 1);
    EXPECT_EQ(Bytes(s.data(), s.data() + s.size()), (Bytes{5, 2, 0, 0, 1, 2, 3, 4}));
}

TEST(DdsTexture, ColourVolumeLoaderNeedsACompressedVolume) {
    DdsTexture dds;
    // Every refusal goes through the same object, so a failed load must leave it fit for the next
    // one.
    const auto refuses = [&dds](const std::string& path, const std::string& text) {
        const LoadResult read = dds.loadCompressedVolume(path);
        EXPECT_FALSE(read) << path;
        EXPECT_NE(read.message.find(text), std::string::npos) << read.message;
    };
    refuses("../Data/missing.dat", "cannot open DDS file ../Data/missing.dat");
    refuses("../Data", "cannot open DDS file ../Data");
    test::writeWholeFile("short.dds", "DDS ");
    refuses("short.dds",
            "DDS file short.dds: file too short for a DDS header");  // the reader's reason after the name

    // A well-formed file that is merely flat: the volume loader must refuse it and keep none of
    // its data.
    const Bytes flat = makeDds(spec(4, 4), Bytes(16, 0));
    test::writeWholeFile("flat.dds", std::string(flat.begin(), flat.end()));
    refuses("flat.dds", "DDS file flat.dds is not a compressed volume");
    EXPECT_EQ(dds.data(), nullptr);

    // The opposite case, a real volume that is not compressed: 4 * 4 * 2 pixels of one byte fill
    // the 32-byte payload.
    DdsSpec luminanceVolume = volume(4, 4, 2, "");
    luminanceVolume.fourCC.clear();
    luminanceVolume.bitCount = 8;
    luminanceVolume.pixelFlags = 0x20000;
    const Bytes lum = makeDds(luminanceVolume, Bytes(32, 0));
    test::writeWholeFile("lum.dds", std::string(lum.begin(), lum.end()));
    refuses("lum.dds", "DDS file lum.dds is not a compressed volume");

    EXPECT_STREQ(ddsFormatName(dds_format::CompressedRgbaDxt1), "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT");
    EXPECT_STREQ(ddsFormatName(dds_format::CompressedRgbaDxt3), "GL_COMPRESSED_RGBA_S3TC_DXT3_EXT");
    EXPECT_STREQ(ddsFormatName(dds_format::Rgba), "");
}

}  // namespace
}  // namespace tsr
