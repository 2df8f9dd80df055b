/*
 * Holds a volume as floats and converts it to and from the one-byte voxels of volume files and
 * textures. Loading maps bytes to values through a table; writing and createTexture() map them
 * back with valueToByte(), the latter passing a temporary copy to createVolumeTexture(), which
 * blanks the border and uploads it. Merging works voxel by voxel and needs equal dimensions.
 * Loading and resizing empty the field first and set the dimensions after the allocation has
 * succeeded, so a failure leaves it empty.
 */
#include "volume/DensityField.h"

#include "settings/Log.h"
#include "volume/UnpackState.h"

#include <algorithm>
#include <new>
#include <vector>

namespace tsr {

namespace {

void logAllocationFailure(const char* what, const std::string& path, std::uint64_t size) {
    Log& log = Log::instance();
    log.line() << what;
    log.line() << "Filename :" << path;
    log.line() << "Size of data failed to allocate:" << size;
}

}  // namespace

// segmentId_ is kept, so a field retains its id across loading and resizing.
void DensityField::reset() {
    values_.reset();
    dimX_ = dimY_ = dimZ_ = 0;
    count_ = 0;
}

VolumeResult DensityField::loadUncompressedFileFormat(const std::string& path) {
    reset();
    VolumeFileData file;
    VolumeResult read = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (read.error == VolumeError::NotFound) {
        Log::instance().write("Error in loading segment :" + path, ModuleVolumeData, 5);
        Log::instance().line() << "Error in loading segment :" << path;
        return read;
    }
    if (read.error == VolumeError::OutOfMemory) {
        // A negative payloadLength is raised to 0 first; cast directly to unsigned, -1 would be
        // logged as 18446744073709551615.
        logAllocationFailure("Error allocating memory for dens field in loadUncompressedFileFormat.", path,
                             static_cast<std::uint64_t>(std::max(file.header.payloadLength, 0)));
        return read;
    }
    if (!read) {
        Log::instance().line() << "Error in loading segment :" << path << ": " << read.message;
        return read;
    }
    const std::size_t count = file.payloadSize;  // equals the voxel count, checked by the reader
    // The file's bytes stay alive until the return, so loading needs about 5 bytes per voxel at
    // its peak: 671,088,640 for a 512 x 512 x 512 volume.
    LargeArray<float> values = makeLargeArray<float>(count);
    if (!values) {
        logAllocationFailure("Error allocating memory for Alpha data in loadUncompressedFileFormat.", path,
                             count);
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the values of " + path);
    }
    const auto& table = byteToValueTable();
    const std::uint8_t* bytes = file.payload.get();
    for (std::size_t i = 0; i < count; ++i) values[i] = table[bytes[i]];
    values_ = std::move(values);
    dimX_ = file.header.dimX;
    dimY_ = file.header.dimY;
    dimZ_ = file.header.dimZ;
    count_ = count;
    return VolumeResult::success();
}

VolumeResult DensityField::writeFile(const std::string& path) const {
    std::vector<std::uint8_t> bytes(count_);
    for (std::size_t i = 0; i < count_; ++i) bytes[i] = valueToByte(values_[i]);
    VolumeResult written = writeVolumeFile(path, dimX_, dimY_, dimZ_, bytes);
    if (!written)
        Log::instance().line() << "Error in writing volume file :" << path << ": " << written.message;
    return written;
}

// Needs a current GL context and overwrites the border voxels in the caller's bytes. The caller
// owns the returned texture name.
GLuint createVolumeTexture(int dimX, int dimY, int dimZ, std::uint8_t* bytes, GLenum filter) {
    if (checkedVoxelCount(dimX, dimY, dimZ) < 0 || !bytes) {
        Log::instance().line() << "createTexture: the volume is empty, no texture made";
        return 0;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxSize);
    if (dimX > maxSize || dimY > maxSize || dimZ > maxSize) {
        Log::instance().line() << "createTexture: " << dimX << " x " << dimY << " x " << dimZ
                               << " exceeds the largest 3D texture of " << maxSize;
        return 0;
    }
    constexpr int border = 4;  // an empty border keeps clamped lookups and ray exits transparent
    const auto rowLength = static_cast<std::size_t>(dimX);
    std::uint8_t* row = bytes;
    for (int z = 0; z < dimZ; ++z) {
        const bool zBorder = z < border || z >= dimZ - border;
        // The row pointer advances in the loop header, so the continue for wholly blank rows still
        // moves it on.
        for (int y = 0; y < dimY; ++y, row += rowLength) {
            if (zBorder || y < border || y >= dimY - border) {
                std::fill_n(row, rowLength, std::uint8_t{0});
                continue;
            }
            // A row of 10 loses x = 0 to 3 and 6 to 9 and keeps 4 and 5. The min and max hold both
            // fills inside short rows: with 6 voxels they overlap and with 3 they coincide. A
            // volume with a dimension of 8 or less ends up entirely blank.
            std::fill_n(row, std::min(border, dimX), std::uint8_t{0});
            std::fill_n(row + std::max(dimX - border, 0), std::min(border, dimX), std::uint8_t{0});
        }
    }
    // Drains errors left by earlier GL calls, so that the one read after the upload is not blamed
    // on this texture by mistake.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    {
        // The braces end this object's life before the glPixelStorei() call below, so its
        // destructor cannot override the alignment left for later uploads.
        const ScopedTightUnpack unpack;
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, dimX, dimY, dimZ, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     bytes);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // region uploads of the same bytes expect it
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        Log::instance().line() << "createTexture: glTexImage3D failed with GL error 0x" << std::hex << error;
        // Deleting a bound texture also unbinds it, so after a failure nothing is bound to
        // GL_TEXTURE_3D on this unit.
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Works on a byte copy, so blanking the border does not touch values_.
GLuint DensityField::createTexture(GLenum filter) const {
    LargeArray<std::uint8_t> bytes = makeLargeArray<std::uint8_t>(count_);
    // A null result is a failure only when there are voxels to hold; an empty field is left to the
    // checks in createVolumeTexture().
    if (!bytes && count_ > 0) {
        Log::instance().line() << "createTexture: cannot allocate " << count_ << " bytes";
        return 0;
    }
    for (std::size_t i = 0; i < count_; ++i) bytes[i] = valueToByte(values_[i]);
    return createVolumeTexture(dimX_, dimY_, dimZ_, bytes.get(), filter);
}

void DensityField::resize(int x, int y, int z) {
    reset();
    const std::int64_t count = checkedVoxelCount(x, y, z);
    if (count < 0) return;
    // Nothing here fills the array, so the zeros come from makeLargeArray() being called with
    // true.
    values_ = makeLargeArray<float>(static_cast<std::size_t>(count), true);
    if (!values_) return;
    dimX_ = x;
    dimY_ = y;
    dimZ_ = z;
    count_ = static_cast<std::size_t>(count);
}

void DensityField::clear() {
    // On an empty field the count is 0, so the null pointer is not written through.
    std::fill_n(values_.get(), count_, 0.0f);
}

// Reads outside the field give 0.0, the same as an empty voxel, so a caller that must tell them
// apart has to ask contains().
float DensityField::valueAt(int x, int y, int z) const {
    return contains(x, y, z) ? values_[indexOf(x, y, z)] : 0.0f;
}

void DensityField::setValueAt(int x, int y, int z, float v) {
    if (contains(x, y, z)) values_[indexOf(x, y, z)] = v;
}

// Equal dimensions also mean equal count_, which is what lets the merging loops index both arrays
// with one counter.
bool DensityField::sameDimensions(const DensityField& other) const {
    if (dimX_ == other.dimX_ && dimY_ == other.dimY_ && dimZ_ == other.dimZ_) return true;
    Log::instance().write("setAlphaFromSegment dimension not matching", ModuleVolumeData, 5);
    Log::instance().line() << "setAlphaFromSegment dimension not matching";
    return false;
}

bool DensityField::setAlphaFromSegment(const DensityField& other) {
    if (!sameDimensions(other)) return false;
    for (std::size_t i = 0; i < count_; ++i) {
        // Replaces even a larger value: 0.2 in other turns 0.5 here into 0.2, while 0.005 leaves
        // it alone. mergeMax() would keep 0.5 in both cases.
        if (other.values_[i] > 0.01f) values_[i] = other.values_[i];
    }
    return true;
}

bool DensityField::mergeMax(const DensityField& other) {
    if (!sameDimensions(other)) return false;
    // There is no threshold here, so 0.005 does replace 0, and the order in which several fields
    // are merged does not change the result.
    for (std::size_t i = 0; i < count_; ++i) values_[i] = std::max(values_[i], other.values_[i]);
    return true;
}

}  // namespace tsr
