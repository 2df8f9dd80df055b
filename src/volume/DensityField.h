#pragma once

#include <GL/glew.h>

#include "volume/VolumeFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tsr {

/// A self-contained float volume (x fastest) read from or written to a volume file, turned into a
/// 3D texture, or combined with others during data preparation.
class DensityField {
public:
    DensityField() = default;
    DensityField(int x, int y, int z) { resize(x, y, z); }
    DensityField(DensityField&&) noexcept = default;
    DensityField& operator=(DensityField&&) noexcept = default;
    DensityField(const DensityField&) = delete;
    DensityField& operator=(const DensityField&) = delete;

    /// Replaces the content with the file's; on failure the field is empty.
    VolumeResult loadUncompressedFileFormat(const std::string& path);
    /// Writes the field with 1 byte per voxel (value * 255 truncated), atomically.
    VolumeResult writeFile(const std::string& path) const;
    /// A GL_TEXTURE_3D luminance texture of the bytes with an empty 4-voxel border on every face;
    /// the texture stays bound and the unpack alignment is 1. 0 (and a log line) on failure.
    GLuint createTexture(GLenum filter) const;

    /// Values replaced by x*y*z zeros (empty when a dimension is not positive or too large).
    void resize(int x, int y, int z);
    /// Every value 0.0.
    void clear();
    float valueAt(int x, int y, int z) const;
    void setValueAt(int x, int y, int z, float v);  // ignored outside

    /// Copies every value of other above 0.01 into this field; false (and a log message) when the
    /// dimensions differ.
    bool setAlphaFromSegment(const DensityField& other);
    /// Every value becomes the larger of the two; false when the dimensions differ.
    bool mergeMax(const DensityField& other);

    int dimX() const { return dimX_; }
    int dimY() const { return dimY_; }
    int dimZ() const { return dimZ_; }
    std::size_t voxelCount() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool contains(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < dimX_ && y < dimY_ && z < dimZ_;
    }
    std::size_t indexOf(int x, int y, int z) const {
        return static_cast<std::size_t>(x) +
               static_cast<std::size_t>(dimX_) *
                   (static_cast<std::size_t>(y) + static_cast<std::size_t>(dimY_) * z);
    }
    std::span<float> values() { return {values_.get(), count_}; }
    std::span<const float> values() const { return {values_.get(), count_}; }

    /// The SegmentType id the field stands for, set by callers that need it.
    int segmentId() const { return segmentId_; }
    void setSegmentId(int id) { segmentId_ = id; }
    int logModule() const { return 4; }

private:
    void reset();
    bool sameDimensions(const DensityField& other) const;

    int dimX_ = 0, dimY_ = 0, dimZ_ = 0;
    int segmentId_ = 0;
    std::size_t count_ = 0;
    LargeArray<float> values_;
};

/// The texture of createTexture made straight from voxel bytes (file order), which get their
/// border zeroed in place; bytes -> value -> byte is the identity, so no float copy is needed.
GLuint createVolumeTexture(int dimX, int dimY, int dimZ, std::uint8_t* bytes, GLenum filter);

}  // namespace tsr
