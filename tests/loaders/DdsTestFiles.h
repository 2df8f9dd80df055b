#pragma once
// Builds DDS files in memory for the reader's tests and fuzz seeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tsr::test {

/// The fields of a DDS header that the tests vary.
struct DdsSpec {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t depth = 0;
    std::uint32_t mipmaps = 0;
    std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
    std::string fourCC = "DXT5";   // empty: uncompressed
    std::uint32_t bitCount = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
    std::uint32_t pixelFlags = 0;           // 0: FOURCC when fourCC is set
    std::uint32_t caps2 = 0;
    std::uint32_t headerSize = 124;
};

inline void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

/// "DDS " + header + payload.
inline std::vector<std::uint8_t> makeDds(const DdsSpec& s, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    std::uint32_t flags = s.flags;
    if (s.depth) flags |= 0x800000;
    if (s.mipmaps) flags |= 0x20000;
    putU32(out, 4, s.headerSize);
    putU32(out, 8, flags);
    putU32(out, 12, s.height);
    putU32(out, 16, s.width);
    putU32(out, 24, s.depth);
    putU32(out, 28, s.mipmaps);
    putU32(out, 76, 32);
    std::uint32_t pixelFlags = s.pixelFlags;
    if (pixelFlags == 0) pixelFlags = s.fourCC.empty() ? 0x40 : 0x4;
    putU32(out, 80, pixelFlags);
    if (!s.fourCC.empty()) std::memcpy(out.data() + 84, s.fourCC.data(), 4);
    putU32(out, 88, s.bitCount);
    for (int i = 0; i < 4; ++i) putU32(out, 92 + 4 * static_cast<std::size_t>(i), s.masks[i]);
    putU32(out, 108, 0x1000 | (s.depth ? 0x8 : 0));
    putU32(out, 112, s.caps2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

/// A DXT5 block whose alpha index row r holds the value r + 1 and colour index row r the byte 0x10 * (r + 1);
/// `tag` goes into the first alpha endpoint so blocks can be told apart.
inline std::vector<std::uint8_t> dxt5Block(std::uint8_t tag) {
    std::vector<std::uint8_t> b(16, 0);
    b[0] = tag;
    b[1] = 0;
    std::uint64_t bits = 0;
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x) bits |= static_cast<std::uint64_t>(row + 1) << (3 * (4 * row + x));
    for (int i = 0; i < 6; ++i)
        b[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (int row = 0; row < 4; ++row)
        b[12 + static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(0x10 * (row + 1));
    return b;
}

}  // namespace tsr::test
