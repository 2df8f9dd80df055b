/*
 * Decodes a DDS image from bytes into surfaces, one list of mipmap levels per face, and mirrors
 * them vertically on request. load reads a file and passes its bytes to loadFromMemory, which
 * checks the header, pixel format and total size before it copies any pixels. loadCompressedVolume
 * builds on load and additionally compares the two byte counts that loadFromMemory recorded.
 * Failures go through fail, which empties the texture, so a refused file leaves nothing of itself
 * or of the previous image behind.
 */
#include "loaders/dds/DdsTexture.h"

#include "loaders/FileReading.h"
#include <algorithm>
#include <cstring>

namespace tsr {

namespace {

constexpr std::size_t kMagicSize = 4;
// Also the value the header must state as its own size. With the magic number in front, pixel data
// starts at byte 128.
constexpr std::size_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t kMaxDimension =
    32768;  // far above any image the program reads; keeps sizes in 64 bits

// header flags
constexpr std::uint32_t kFlagMipmapCount = 0x20000;
// pixel format flags
constexpr std::uint32_t kPixelFourCC = 0x4;
constexpr std::uint32_t kPixelRgb = 0x40;
constexpr std::uint32_t kPixelLuminance = 0x20000;
// caps2
constexpr std::uint32_t kCapsCubeMap = 0x200;
// Six bits, one per cube face; loadFromMemory wants all of them set.
constexpr std::uint32_t kCapsAllFaces = 0xFC00;
constexpr std::uint32_t kCapsVolume = 0x200000;

// Puts the first character in the lowest byte, matching readU32: "DXT1" becomes 0x31545844.
constexpr std::uint32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The caller
// must make sure that four bytes are there.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Byte size of one level; every factor is at most kMaxDimension, so the product fits in 64 bits.
std::uint64_t levelBytes(std::uint32_t format, int bytesPerPixel, std::uint64_t w, std::uint64_t h,
                         std::uint64_t d) {
    // The largest uncompressed case, 32768 cubed at 4 bytes, is 2^47 bytes.
    if (bytesPerPixel > 0) return w * h * d * static_cast<std::uint64_t>(bytesPerPixel);
    // Compressed data comes in 4 x 4 blocks, rounded up in both directions: 10 x 6 takes 3 x 2
    // blocks, 48 bytes in DXT1 and 96 in DXT3 or DXT5. Even a 1 x 1 level takes a full block.
    const std::uint64_t block = format == dds_format::CompressedRgbaDxt1 ? 8 : 16;
    return ((w + 3) / 4) * ((h + 3) / 4) * d * block;
}

// Row order of a 4-row block after a vertical flip of an image `rows` (1 to 4) high.
int flippedRow(int row, int rows) {
    // With 4 rows, 0 1 2 3 becomes 3 2 1 0. With 2 rows, only 0 and 1 swap, and the padding rows 2
    // and 3 stay where they are.
    return row < rows ? rows - 1 - row : row;
}

// The first four bytes are the block's two end colours and apply to all rows; only the four index
// bytes, one per row, move. They are copied first because the writes land on bytes still to be
// read.
void flipColourBlock(std::uint8_t* block, int rows) {
    std::uint8_t indices[4];
    std::memcpy(indices, block + 4, 4);
    for (int r = 0; r < 4; ++r) block[4 + flippedRow(r, rows)] = indices[r];
}

// DXT3 stores 4 bits of alpha per pixel, so a row of four is 2 bytes and can be moved whole.
void flipExplicitAlphaBlock(std::uint8_t* block, int rows) {
    std::uint8_t alpha[8];
    std::memcpy(alpha, block, 8);
    for (int r = 0; r < 4; ++r) std::memcpy(block + 2 * flippedRow(r, rows), alpha + 2 * r, 2);
}

void flipInterpolatedAlphaBlock(std::uint8_t* block, int rows) {
    // 16 three-bit indices, little-endian, 12 bits per row
    std::uint64_t bits = 0;
    // The first two bytes are the end alphas and stay. A 12-bit row does not end on a byte
    // boundary, so the six index bytes are joined into one 48-bit number before rows are moved.
    for (int i = 0; i < 6; ++i) bits |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    std::uint64_t flipped = 0;
    // In a full block, row 0 moves from bits 0-11 to bits 36-47.
    for (int r = 0; r < 4; ++r) flipped |= ((bits >> (12 * r)) & 0xFFF) << (12 * flippedRow(r, rows));
    for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(flipped >> (8 * i));
}

void flipBlock(std::uint32_t format, std::uint8_t* block, int rows) {
    if (format == dds_format::CompressedRgbaDxt1) {
        flipColourBlock(block, rows);
        return;
    }
    // The 16-byte formats keep alpha in the first 8 bytes and a DXT1-like colour block in the last
    // 8, so both halves must be flipped alike or alpha and colour would no longer match.
    if (format == dds_format::CompressedRgbaDxt3)
        flipExplicitAlphaBlock(block, rows);
    else
        flipInterpolatedAlphaBlock(block, rows);
    flipColourBlock(block + 8, rows);
}

// Mirrors every slice of a level vertically.
void flipLevel(std::uint32_t format, int bytesPerPixel, int width, int height, int depth,
               std::uint8_t* data) {
    if (bytesPerPixel > 0) {
        const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel);
        const std::size_t slice = row * static_cast<std::size_t>(height);
        std::vector<std::uint8_t> tmp(row);
        for (int z = 0; z < depth; ++z) {
            std::uint8_t* s = data + slice * static_cast<std::size_t>(z);
            // Going only to half the height swaps each pair once; the middle row of an odd height
            // stays in place.
            for (int y = 0; y < height / 2; ++y) {
                std::uint8_t* a = s + row * static_cast<std::size_t>(y);
                std::uint8_t* b = s + row * static_cast<std::size_t>(height - 1 - y);
                std::memcpy(tmp.data(), a, row);
                std::memcpy(a, b, row);
                std::memcpy(b, tmp.data(), row);
            }
        }
        return;
    }
    // blocks cannot be shifted by part of a block, so only whole block rows (or one partial row) flip
    if (height > 4 && height % 4 != 0) return;
    const std::size_t blockSize = format == dds_format::CompressedRgbaDxt1 ? 8 : 16;
    const int blocksX = (width + 3) / 4;
    const int blocksY = (height + 3) / 4;
    // Either the height is a multiple of 4 and blocks are full, or there is a single block row
    // with 1 to 4 picture rows in it.
    const int rows = std::min(height, 4);
    const std::size_t blockRow = blockSize * static_cast<std::size_t>(blocksX);
    const std::size_t slice = blockRow * static_cast<std::size_t>(blocksY);
    std::vector<std::uint8_t> tmp(blockRow);
    for (int z = 0; z < depth; ++z) {
        std::uint8_t* s = data + slice * static_cast<std::size_t>(z);
        // Unlike the pixel loop above, this includes the middle block row, whose rows still need
        // flipping inside the blocks. A height of 12 has 3 block rows: 0 and 2 swap, and 1 is
        // flipped where it is.
        for (int y = 0; y < (blocksY + 1) / 2; ++y) {
            std::uint8_t* a = s + blockRow * static_cast<std::size_t>(y);
            std::uint8_t* b = s + blockRow * static_cast<std::size_t>(blocksY - 1 - y);
            for (int x = 0; x < blocksX; ++x) {
                flipBlock(format, a + blockSize * static_cast<std::size_t>(x), rows);
                // In the middle row a and b are the same blocks, and a second flip would undo the
                // first.
                if (a != b) flipBlock(format, b + blockSize * static_cast<std::size_t>(x), rows);
            }
            if (a == b) continue;
            std::memcpy(tmp.data(), a, blockRow);
            std::memcpy(a, b, blockRow);
            std::memcpy(b, tmp.data(), blockRow);
        }
    }
}

// A format of 0 means that nothing matched; loadFromMemory tests for it.
struct PixelFormat {
    std::uint32_t format = 0;
    int bytesPerPixel = 0;  // 0 for compressed formats
};

// Empty format with `why` set when the pixel format is not one we read.
PixelFormat pixelFormat(const std::uint8_t* pf, std::string& why) {
    // Offsets count from the start of the 32-byte pixel format block: flags, four-character code,
    // bit count, then the red, green and blue masks.
    const std::uint32_t flags = readU32(pf + 4);
    const std::uint32_t code = readU32(pf + 8);
    const std::uint32_t bits = readU32(pf + 12);
    const std::uint32_t r = readU32(pf + 16), g = readU32(pf + 20), b = readU32(pf + 24);
    if (flags & kPixelFourCC) {
        if (code == fourCC('D', 'X', 'T', '1')) return {dds_format::CompressedRgbaDxt1, 0};
        if (code == fourCC('D', 'X', 'T', '3')) return {dds_format::CompressedRgbaDxt3, 0};
        if (code == fourCC('D', 'X', 'T', '5')) return {dds_format::CompressedRgbaDxt5, 0};
        why = "unsupported compressed format (only DXT1, DXT3 and DXT5 are read)";
        return {};
    }
    // Masks apply to a little-endian value, so red in 0x00FF0000 is the third byte in memory,
    // which makes the byte order B, G, R. Green sits in the middle of both orders and is tested
    // once; other layouts, such as 16-bit pixels, end in the error below.
    if ((flags & kPixelRgb) && g == 0x0000FF00u) {
        const bool bgrOrder = r == 0x00FF0000u && b == 0x000000FFu;
        const bool rgbOrder = r == 0x000000FFu && b == 0x00FF0000u;
        if (bits == 32 && bgrOrder) return {dds_format::Bgra, 4};
        if (bits == 32 && rgbOrder) return {dds_format::Rgba, 4};
        if (bits == 24 && bgrOrder) return {dds_format::Bgr, 3};
        if (bits == 24 && rgbOrder) return {dds_format::Rgb, 3};
    }
    if ((flags & kPixelLuminance) && bits == 8) return {dds_format::Luminance, 1};
    why = "unsupported pixel format";
    return {};
}

}  // namespace

DdsSurface::DdsSurface(int width, int height, int depth, std::vector<std::uint8_t> pixels)
    : width_(width), height_(height), depth_(depth), pixels_(std::move(pixels)) {}

// The pointer leads into the surface's own buffer and is valid only as long as that buffer is.
const std::uint8_t* DdsSurface::layer(int layer) const {
    if (layer < 0 || layer >= depth_ || pixels_.empty()) return nullptr;
    return pixels_.data() + layerSize() * static_cast<std::size_t>(layer);
}

LoadResult DdsTexture::fail(std::string message) {
    clear();
    return LoadResult::failure(std::move(message));
}

void DdsTexture::clear() {
    faces_.clear();
    format_ = 0;
    components_ = 0;
    kind_ = DdsKind::Flat;
    pixelBytes_ = declaredBytes_ = 0;
}

bool DdsTexture::isCompressed() const {
    return format_ == dds_format::CompressedRgbaDxt1 || format_ == dds_format::CompressedRgbaDxt3 ||
           format_ == dds_format::CompressedRgbaDxt5;
}

LoadResult DdsTexture::load(const std::string& path, bool flipImage) {
    std::string bytes;
    std::string why;
    if (!readWholeFile(path, bytes, kMaxImageFileBytes, &why))
        return fail("cannot open DDS file " + path + " (" + why + ")");
    // The surfaces get their own copies of the pixels, so the local buffer may go when load
    // returns.
    LoadResult parsed = loadFromMemory(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), flipImage);
    if (!parsed) parsed.message = "DDS file " + path + ": " + parsed.message;
    return parsed;
}

// loadFromMemory accepts bytes beyond the declared ones, but this does not. A 64 x 64 x 64 DXT1
// header without mipmaps declares 16 * 16 * 64 * 8 = 131072 bytes; DXT5 blocks behind it take
// 262144, and the mismatch is refused. The opposite mix already fails in load as truncated.
LoadResult DdsTexture::loadCompressedVolume(const std::string& path) {
    if (LoadResult read = load(path, true); !read) return read;
    if (!isCompressed() || kind_ != DdsKind::Volume)
        return fail("DDS file " + path + " is not a compressed volume image (DXT1, DXT3 or DXT5 with depth)");
    // a header of the wrong format over the data (DXT1 over DXT5 blocks) would show garbage colours
    if (pixelBytes_ != declaredBytes_) {
        // Composed while the texture still holds its sizes, since fail clears them.
        const std::string why = "DDS file " + path + " holds " + std::to_string(pixelBytes_) +
                                " bytes of pixel data, but a " + std::to_string(width()) + " x " +
                                std::to_string(height()) + " x " + std::to_string(depth()) + " " +
                                ddsFormatName(format_) + " volume takes " + std::to_string(declaredBytes_) +
                                ": the size does not match the format";
        return fail(why);
    }
    return LoadResult::success();
}

LoadResult DdsTexture::loadFromMemory(std::span<const std::uint8_t> bytes, bool flipImage) {
    clear();
    // This length check must come first: it keeps the header reads below inside the buffer and the
    // later subtraction for available from wrapping around.
    if (bytes.size() < kMagicSize + kHeaderSize) return fail("file too short for a DDS header");
    if (std::memcmp(bytes.data(), "DDS ", kMagicSize) != 0)
        return fail("not a DDS file (wrong magic number)");
    const std::uint8_t* h = bytes.data() + kMagicSize;
    if (readU32(h) != kHeaderSize || readU32(h + 72) != kPixelFormatSize)
        return fail("corrupt DDS header sizes");

    const std::uint32_t flags = readU32(h + 4);
    const std::uint32_t height = readU32(h + 8);
    const std::uint32_t width = readU32(h + 12);
    const std::uint32_t storedDepth = readU32(h + 20);
    const std::uint32_t storedMipmaps = readU32(h + 24);
    const std::uint32_t caps2 = readU32(h + 108);

    std::string why;
    const PixelFormat pf = pixelFormat(h + 72, why);
    if (pf.format == 0) return fail(why);

    DdsKind kind = DdsKind::Flat;
    std::uint32_t depth = 1;
    int faceCount = 1;
    // The cube map bit wins if both are set. The stored depth counts only for volumes, so whatever
    // a flat image or cube map has in that field is ignored.
    if (caps2 & kCapsCubeMap) {
        if ((caps2 & kCapsAllFaces) != kCapsAllFaces) return fail("cube map without all six faces");
        kind = DdsKind::CubeMap;
        faceCount = 6;
    } else if (caps2 & kCapsVolume) {
        kind = DdsKind::Volume;
        depth = storedDepth;
    }
    if (width == 0 || height == 0 || depth == 0) return fail("image size of zero");
    if (width > kMaxDimension || height > kMaxDimension || depth > kMaxDimension)
        return fail("image size too large");

    std::uint32_t maxLevels = 1;
    // Counts the halvings down to 1: a 256 x 64 image allows 9 levels. With sides of at most 32768
    // the limit is 16, which also keeps the shifts by level below the 32 bits of the operands.
    for (std::uint32_t m = std::max({width, height, depth}); m > 1; m >>= 1) ++maxLevels;
    // The stored count is used only if its flag is set and it is not zero; otherwise there is just
    // the base level.
    std::uint32_t levels = (flags & kFlagMipmapCount) && storedMipmaps > 0 ? storedMipmaps : 1;
    if (levels > maxLevels) return fail("more mipmap levels than the image size allows");

    // every size is checked against the bytes left before anything is allocated
    std::uint64_t total = 0;
    // Sides halve per level but stop at 1: 8 x 2 goes on as 4 x 1, 2 x 1, 1 x 1. In a volume the
    // depth halves as well.
    for (std::uint32_t level = 0; level < levels; ++level)
        total += levelBytes(pf.format, pf.bytesPerPixel, std::max(1u, width >> level),
                            std::max(1u, height >> level),
                            kind == DdsKind::Volume ? std::max(1u, depth >> level) : 1);
    total *= static_cast<std::uint64_t>(faceCount);
    const std::uint64_t available = bytes.size() - kMagicSize - kHeaderSize;
    if (total > available) return fail("truncated DDS file: pixel data shorter than the header declares");

    const std::uint8_t* cursor = bytes.data() + kMagicSize + kHeaderSize;
    faces_.resize(static_cast<std::size_t>(faceCount));
    for (auto& face : faces_) {
        // The file stores all levels of one face before the next face. Sizes here follow the same
        // formula as the sum above, so the cursor cannot pass the end that was checked; change
        // both together.
        for (std::uint32_t level = 0; level < levels; ++level) {
            const int w = static_cast<int>(std::max(1u, width >> level));
            const int hgt = static_cast<int>(std::max(1u, height >> level));
            const int d = static_cast<int>(kind == DdsKind::Volume ? std::max(1u, depth >> level) : 1);
            const auto size = static_cast<std::size_t>(
                levelBytes(pf.format, pf.bytesPerPixel, static_cast<std::uint64_t>(w),
                           static_cast<std::uint64_t>(hgt), static_cast<std::uint64_t>(d)));
            std::vector<std::uint8_t> pixels(cursor, cursor + size);
            cursor += size;
            // cube faces keep their stored orientation, which is what GL's cube map faces expect
            if (flipImage && kind != DdsKind::CubeMap)
                flipLevel(pf.format, pf.bytesPerPixel, w, hgt, d, pixels.data());
            face.emplace_back(w, hgt, d, std::move(pixels));
        }
    }
    // The description is set only after all surfaces are in place.
    format_ = pf.format;
    components_ = pf.bytesPerPixel;
    // Counts everything after the header, including bytes no surface uses, so it can exceed
    // declaredBytes_.
    pixelBytes_ = available;
    declaredBytes_ = total;
    kind_ = kind;
    return LoadResult::success();
}

// Returns string literals, so the pointer is never null and may be kept without being freed.
const char* ddsFormatName(std::uint32_t format) {
    switch (format) {
        case dds_format::CompressedRgbaDxt1:
            return "GL_COMPRESSED_RGBA_S3TC_DXT1_EXT";
        case dds_format::CompressedRgbaDxt3:
            return "GL_COMPRESSED_RGBA_S3TC_DXT3_EXT";
        case dds_format::CompressedRgbaDxt5:
            return "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT";
        default:
            return "";
    }
}

}  // namespace tsr
