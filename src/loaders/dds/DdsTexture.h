#pragma once
// A small DDS reader: DXT1/DXT3/DXT5 and uncompressed RGB(A)/luminance; 2D, cube map and volume images
// with their mipmaps. The header is checked against the file length and overflow before any copy.
#include "settings/LoadResult.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tsr {

/// GL format values reported by DdsTexture::format() (no GL header needed here).
namespace dds_format {
inline constexpr std::uint32_t CompressedRgbaDxt1 = 0x83F1;  // GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
inline constexpr std::uint32_t CompressedRgbaDxt3 = 0x83F2;  // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
inline constexpr std::uint32_t CompressedRgbaDxt5 = 0x83F3;  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
inline constexpr std::uint32_t Rgb = 0x1907;                 // GL_RGB
inline constexpr std::uint32_t Rgba = 0x1908;                // GL_RGBA
inline constexpr std::uint32_t Bgr = 0x80E0;                 // GL_BGR
inline constexpr std::uint32_t Bgra = 0x80E1;                // GL_BGRA
inline constexpr std::uint32_t Luminance = 0x1909;           // GL_LUMINANCE
}  // namespace dds_format

enum class DdsKind { Flat, CubeMap, Volume };

/// One image of a DDS file (a face or a mipmap level): its size and pixel data, slices one after another.
class DdsSurface {
public:
    DdsSurface() = default;
    DdsSurface(int width, int height, int depth, std::vector<std::uint8_t> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return depth_; }  // 1 for flat and cube images
    /// Bytes of all slices.
    std::size_t size() const { return pixels_.size(); }
    const std::uint8_t* data() const { return pixels_.data(); }
    std::uint8_t* data() { return pixels_.data(); }
    /// Bytes of one slice (one layer of a texture array).
    std::size_t layerSize() const {
        return depth_ > 0 ? pixels_.size() / static_cast<std::size_t>(depth_) : 0;
    }
    /// Start of slice `layer`, or null when there is no such slice.
    const std::uint8_t* layer(int layer) const;

private:
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    std::vector<std::uint8_t> pixels_;
};

/// A DDS image: faces (six for a cube map, else one), each with its mipmap levels.
///
/// With flipping on, every 2D slice of flat and volume images is mirrored vertically so that the first
/// row of the data is the picture's bottom row, as GL expects; slice order is kept. Cube maps are never
/// flipped. Compressed images are flipped block-wise, which needs a height that is a multiple of 4 (or
/// at most 4); other heights are left as stored.
class DdsTexture {
public:
    /// Reads a file. Fails, naming the file, when it is missing, truncated or not a supported DDS image;
    /// the texture is then empty.
    LoadResult load(const std::string& path, bool flipImage = true);
    /// The same on bytes in memory (the message names no file).
    LoadResult loadFromMemory(std::span<const std::uint8_t> bytes, bool flipImage = true);
    /// load(path, true) that also requires a DXT1/DXT3/DXT5 volume image (the colour volume) whose
    /// pixel data is exactly what its header declares.
    LoadResult loadCompressedVolume(const std::string& path);

    /// Releases every surface.
    void clear();
    bool empty() const { return faces_.empty(); }

    /// One of the dds_format values; 0 when empty.
    std::uint32_t format() const { return format_; }
    bool isCompressed() const;
    /// Bytes per pixel of uncompressed formats (3 or 4, or 1 for luminance); 0 for compressed ones.
    int components() const { return components_; }
    DdsKind kind() const { return kind_; }

    int width() const { return empty() ? 0 : faces_[0][0].width(); }
    int height() const { return empty() ? 0 : faces_[0][0].height(); }
    int depth() const { return empty() ? 0 : faces_[0][0].depth(); }
    /// Bytes of the base level of face 0 (all slices) and its data.
    std::size_t size() const { return empty() ? 0 : faces_[0][0].size(); }
    const std::uint8_t* data() const { return empty() ? nullptr : faces_[0][0].data(); }
    /// Bytes of one slice of the base level, and the start of slice `layer` (null outside).
    std::size_t layerSize() const { return empty() ? 0 : faces_[0][0].layerSize(); }
    const std::uint8_t* layer(int layer) const { return empty() ? nullptr : faces_[0][0].layer(layer); }

    int numFaces() const { return static_cast<int>(faces_.size()); }
    /// Mipmap levels per face, the base level included.
    int numMipmaps() const { return empty() ? 0 : static_cast<int>(faces_[0].size()); }
    /// Face `face` (0 for flat and volume images; +X, -X, +Y, -Y, +Z, -Z for cube maps), level `level`.
    /// Both must be in range.
    const DdsSurface& surface(int face = 0, int level = 0) const { return faces_.at(face).at(level); }

private:
    LoadResult fail(std::string message);

    std::vector<std::vector<DdsSurface>> faces_;
    std::uint32_t format_ = 0;
    int components_ = 0;
    DdsKind kind_ = DdsKind::Flat;
    std::uint64_t pixelBytes_ = 0;     // bytes after the header
    std::uint64_t declaredBytes_ = 0;  // bytes of every surface the header declares
};

/// The GL name of a compressed format for the log ("GL_COMPRESSED_RGBA_S3TC_DXT5_EXT"), or "" for others.
const char* ddsFormatName(std::uint32_t format);

}  // namespace tsr
