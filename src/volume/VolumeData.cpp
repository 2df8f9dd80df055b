/*
 * Moves a voxel volume between files, the in-memory arrays and the bone texture. loadVolumeInfo
 * comes first: it fixes the dimensions that loadBoneData must then match, and loadData and
 * saveData work only once a density array exists. Density is a float in memory but one byte per
 * voxel in files and in the upload, so it is converted at both borders. Edits do not reach the
 * texture by themselves: growBox records the touched region, and commit or commitWholeVolume
 * converts that part and uploads it.
 */
#include "volume/VolumeData.h"

#include "settings/Log.h"
#include "volume/UnpackState.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

namespace tsr {

namespace {

void logDimensions(const VolumeHeader& h) {
    Log& log = Log::instance();
    log.line() << "dim x read: " << h.dimX << " dim y read:" << h.dimY << " dim z read:" << h.dimZ;
    log.line() << "total size: " << h.payloadLength;
}

void logAllocationFailure(const char* what, const std::string& path, std::uint64_t size) {
    Log& log = Log::instance();
    log.line() << what;
    log.line() << "Filename :" << path;
    log.line() << "Size of data failed to allocate:" << size;
}

VolumeResult noVolume(const char* operation) {
    Log::instance().line() << operation << ": no volume loaded";
    return VolumeResult::failure(VolumeError::NoVolume, std::string(operation) + ": no volume loaded");
}

}  // namespace

VolumeData::VolumeData(int voxelUndoCapacity) : voxelUndoRing(voxelUndoCapacity) {
    constexpr double sigma = 1.5;
    constexpr double twoPi = 6.2831853;
    // d is squared below, so the peak weight is 1 / (2 pi * 1.5), about 0.106. Offsets run from -2
    // to 1, which puts the peak at [2][2]; the corner [0][0] has r2 = 8 and gets 0.106 * exp(-8 /
    // 2.25), about 0.003.
    const double d = 1.0 / std::sqrt(twoPi * sigma);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const double r2 = (i - 2) * (i - 2) + (j - 2) * (j - 2);
            gaussWeights[i][j] = d * d * std::exp(-r2 / (sigma * sigma));
        }
    }
    for (const auto& row : gaussWeights) {
        Log::instance().line() << row[0] << "," << row[1] << "," << row[2] << "," << row[3] << ",";
    }
}

VolumeData::~VolumeData() = default;  // the handles free the textures

// Setting the name a slot already holds must change nothing, or the texture still in use would be
// given up.
void VolumeData::replaceTexture(GlTexture& slot, GLuint name) {
    if (slot.get() != name) slot.reset(name);
}

// With clampDims_ at zero, a growBox before the next load yields an empty extent. Undo records of
// the old volume survive, and their coordinates may not fit the next one.
void VolumeData::release() {
    dimX_ = dimY_ = dimZ_ = 0;
    clampDims_ = {};
    density_.reset();
    labels_.reset();
    voxelCount_ = 0;
    for (GlTexture* name : {&colourTexture_, &boneTexture_, &otherTexture_, &labelTexture_}) name->reset();
    resetBox();
}

// Unlike the file loaders, this empties the store before it checks anything, so bad dimensions or
// a failed allocation leave no volume at all.
VolumeResult VolumeData::allocate(int x, int y, int z) {
    release();
    const std::int64_t count = checkedVoxelCount(x, y, z);
    if (count < 0) return VolumeResult::failure(VolumeError::BadHeader, "invalid volume dimensions");
    const auto n = static_cast<std::size_t>(count);
    density_ = makeLargeArray<float>(n, true);
    labels_ = makeLargeArray<int>(n, true);
    if (!density_ || !labels_) {
        release();
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the volume");
    }
    dimX_ = x;
    dimY_ = y;
    dimZ_ = z;
    clampDims_ = {x, y, z};
    voxelCount_ = static_cast<int>(count);
    return VolumeResult::success();
}

VolumeResult VolumeData::loadVolumeInfo(const std::string& path) {
    VolumeFileData file;
    VolumeResult read = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (read.error == VolumeError::NotFound) {
        Log::instance().line() << "File not found !! " << path << " in loadVolumeInfo";
        return read;
    }
    if (!read) {
        Log::instance().line() << "Error in loading label volume " << path << ": " << read.message;
        return VolumeResult::failure(read.error, path + ": " + read.message);
    }
    const std::size_t count = file.payloadSize;
    LargeArray<int> labels = makeLargeArray<int>(count);
    if (!labels) {
        logAllocationFailure("Error allocating memory for labels in loadVolumeInfo.", path, count);
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the labels of " + path);
    }
    // The old volume is given up only now that the file is read and the new labels are allocated;
    // every earlier return leaves it intact. The density and the textures go too, so loadBoneData
    // and the texture setters have to follow.
    release();
    Log::instance().line() << "Info file read";
    logDimensions(file.header);
    const std::uint8_t* bytes = file.payload.get();
    // Each label byte is widened to an int as it stands; values above 15 are not rejected here.
    for (std::size_t i = 0; i < count; ++i) labels[i] = bytes[i];
    labels_ = std::move(labels);
    voxelCount_ = static_cast<int>(count);
    dimX_ = file.header.dimX;
    dimY_ = file.header.dimY;
    dimZ_ = file.header.dimZ;
    clampDims_ = {dimX_, dimY_, dimZ_};
    return VolumeResult::success();
}

VolumeResult VolumeData::loadBoneData(const std::string& path) {
    VolumeFileData file;
    VolumeResult read = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (read.error == VolumeError::NotFound) {
        Log::instance().line() << "File not found !! " << path << " in loadBoneData";
        return read;
    }
    if (!read) {
        Log::instance().line() << "Error in loading bone data " << path << ": " << read.message;
        return VolumeResult::failure(read.error, path + ": " + read.message);
    }
    Log::instance().line() << "Bone data file read";
    logDimensions(file.header);
    const VolumeHeader& h = file.header;
    // The dimension check on the file has already tied its payload to its dimensions, so equal
    // dimensions also mean voxelCount_ bytes to read below. Before any label volume is loaded the
    // store's dimensions are 0 and every valid file ends here.
    if (h.dimX != dimX_ || h.dimY != dimY_ || h.dimZ != dimZ_) {
        Log::instance().line() << "Error in loading bone data size mismatch!";
        std::ostringstream why;
        why << path << " has " << h.dimX << " x " << h.dimY << " x " << h.dimZ << " voxels, the label volume "
            << dimX_ << " x " << dimY_ << " x " << dimZ_;
        return VolumeResult::failure(VolumeError::SizeMismatch, why.str());
    }
    // An existing density array is reused and overwritten. Nothing is uploaded from here, so a
    // bone texture that already exists keeps its old content until a commit.
    if (!density_) {
        density_ = makeLargeArray<float>(static_cast<std::size_t>(voxelCount_));  // filled below
        if (!density_) {
            logAllocationFailure("Error allocating memory for bone data in loadBoneData.", path,
                                 static_cast<std::uint64_t>(voxelCount_));
            return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the density of " + path);
        }
    }
    Log::instance().line() << "data_size: " << voxelCount_;
    const auto& table = byteToValueTable();
    const std::uint8_t* bytes = file.payload.get();
    float* density = density_.get();
    for (std::size_t i = 0, n = static_cast<std::size_t>(voxelCount_); i < n; ++i)
        density[i] = table[bytes[i]];
    Log::instance().line() << "";
    Log::instance().line() << "Bone data loaded:";
    return VolumeResult::success();
}

VolumeResult VolumeData::loadData(const std::string& path) {
    if (!density_ || voxelCount_ == 0) return noVolume("loadData");
    VolumeFileData file;
    VolumeResult read =
        readVolumeFile(path, file, HeaderCheck::Session, static_cast<std::size_t>(voxelCount_));
    if (read.error == VolumeError::NotFound) {
        Log::instance().write("Error in loading segment :" + path, ModuleVolumeData, 5);
        Log::instance().line() << "Error in loading segment :" << path;
        return read;
    }
    if (read.error == VolumeError::OutOfMemory) {
        logAllocationFailure("Error allocating memory for dens field in loadData.", path,
                             static_cast<std::uint64_t>(std::max(file.header.payloadLength, 0)));
        return read;
    }
    if (!read) {
        Log::instance().line() << "Error in loading session " << path << ": " << read.message;
        return VolumeResult::failure(read.error, path + ": " + read.message);
    }
    // the header's dimensions are ignored: the payload is read over the store's dimensions
    const auto& table = byteToValueTable();
    const std::uint8_t* bytes = file.payload.get();
    float* density = density_.get();
    for (std::size_t i = 0, n = static_cast<std::size_t>(voxelCount_); i < n; ++i)
        density[i] = table[bytes[i]];
    // Frees the file's bytes before the upload builds its own byte copy of the volume: at 256 x
    // 256 x 512 voxels that avoids holding a second 32 MiB.
    file = VolumeFileData{};
    commitWholeVolume();
    return VolumeResult::success();
}

VolumeResult VolumeData::saveData(const std::string& path) const {
    if (!density_ || voxelCount_ == 0) return noVolume("saveData");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(voxelCount_));
    const float* density = density_.get();
    // Only 256 levels survive, so a density between two levels comes back changed after a save and
    // a load.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = valueToByte(density[i]);
    VolumeResult written = writeVolumeFile(path, dimX_, dimY_, dimZ_, bytes);
    if (!written) Log::instance().line() << "Error in saving session :" << path << ": " << written.message;
    return written;
}

// The start values lose to the first point in growBox's min and max. A pending upload request is
// dropped together with the box.
void VolumeData::resetBox() {
    uploadRequested_ = false;
    boxEmpty_ = true;
    boxMin_ = {1000, 1000, 1000};
    boxEnd_ = {0, 0, 0};
}

// Because the end is exclusive, one call does not cover its own voxel: growBox(5, 5, 5) alone has
// extent 0. To include voxels 5 to 7 a caller also passes 8, one past the last.
void VolumeData::growBox(int x, int y, int z) {
    boxEmpty_ = false;
    boxMin_ = {std::max(std::min(boxMin_.x, x), 0), std::max(std::min(boxMin_.y, y), 0),
               std::max(std::min(boxMin_.z, z), 0)};
    // the end is exclusive, so it may reach the dimension: the last plane stays reachable
    boxEnd_ = {std::min(std::max(boxEnd_.x, x), clampDims_.x), std::min(std::max(boxEnd_.y, y), clampDims_.y),
               std::min(std::max(boxEnd_.z, z), clampDims_.z)};
}

// The clamping can leave the end below the minimum, for example x = 300 in a volume 256 wide gives
// 300 and 256; such an axis counts as 0, not -44.
Int3 VolumeData::boxExtent() const {
    if (boxEmpty_) return {};
    return {std::max(boxEnd_.x - boxMin_.x, 0), std::max(boxEnd_.y - boxMin_.y, 0),
            std::max(boxEnd_.z - boxMin_.z, 0)};
}

// With the threshold at 8, a box of 8 x 8 x 8 waits and grows further, while 9 on a single axis
// uploads it. A request made while the box is empty is used up without an upload.
void VolumeData::commit() {
    const Int3 e = boxExtent();
    if (!uploadRequested_ && e.x <= uploadThreshold_ && e.y <= uploadThreshold_ && e.z <= uploadThreshold_)
        return;
    uploadRequested_ = false;
    if (boxEmpty_) return;
    uploadRegion(boxMin_, e);
    resetBox();
}

// The two corners stretch whatever box is pending to the full volume, so resetting it afterwards
// loses no change.
void VolumeData::commitWholeVolume() {
    growBox(0, 0, 0);
    growBox(dimX_, dimY_, dimZ_);
    // uploaded whatever the threshold: a small volume must reach the texture too
    uploadRegion(boxMin_, boxExtent());
    resetBox();
}

void VolumeData::uploadRegion(Int3 min, Int3 e) {
    // stay inside the volume even if the box was grown before the dimensions changed
    e = {std::min(e.x, dimX_ - min.x), std::min(e.y, dimY_ - min.y), std::min(e.z, dimZ_ - min.z)};
    if (!boneTexture_ || !density_ || e.x <= 0 || e.y <= 0 || e.z <= 0) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.x) * e.y * e.z);
    std::uint8_t* out = bytes.data();
    const float* density = density_.get();
    for (int z = min.z; z < min.z + e.z; ++z) {
        for (int y = min.y; y < min.y + e.y; ++y) {
            // Voxels along x are adjacent in memory, so one index per row is enough. The x, y, z
            // nesting gives the byte order glTexSubImage3D expects.
            const float* row = density + indexOf(min.x, y, z);
            for (int x = 0; x < e.x; ++x) *out++ = valueToByte(row[x]);
        }
    }
    // Rows are packed without padding: under GL's default alignment of 4, a row of 9 bytes would
    // be read as 12 and shear the image. A bound unpack buffer would turn the pointer into an
    // offset.
    const ScopedTightUnpack unpack;
    glEnable(GL_TEXTURE_3D);
    // The upload only replaces texels, so the texture needs storage of the volume's size
    // beforehand. It stays bound to the active texture unit afterwards.
    glBindTexture(GL_TEXTURE_3D, boneTexture_.get());
    glTexSubImage3D(GL_TEXTURE_3D, 0, min.x, min.y, min.z, e.x, e.y, e.z, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    bytes.data());
    glDisable(GL_TEXTURE_3D);
}

}  // namespace tsr
