/*
 * Fills the one volume store from a data folder and turns the files there into GL textures. The
 * label volume goes into the store first, because its dimensions are what the texture files are
 * compared with. The raw volumes then pass one at a time through a shared scratch buffer, from
 * disk to check to texture, and the compressed colour volume comes last through its own read and
 * upload steps. Errors travel back as a VolumeResult; a colour volume that cannot be read or
 * uploaded becomes a warning and a substitute texture instead.
 */
#include "volume/VolumeManager.h"

#include "loaders/dds/DdsTexture.h"
#include "settings/Log.h"
#include "volume/DensityField.h"
#include "volume/UnpackState.h"
#include "volume/VolumeData.h"

#include <filesystem>
#include <limits>

namespace tsr {

namespace {

// Null selects the normal instance. The pointer is borrowed, so a replacement must stay alive
// until the next setInstanceForTesting call.
VolumeManager* overrideInstance = nullptr;

// The colour a missing colour volume leaves every tissue: the data set's cortical ivory.
constexpr std::uint8_t kPlainBone[4] = {238, 229, 205, 255};

std::string dimensionsText(int x, int y, int z) {
    return std::to_string(x) + " x " + std::to_string(y) + " x " + std::to_string(z);
}

// The log gets a short line, the result the sizes of both sides, for example "../Data/test.vdf has
// 256 x 256 x 128 voxels, the label volume 512 x 512 x 256".
VolumeResult mismatch(const std::string& path, int x, int y, int z, const VolumeData& volume) {
    Log::instance().line() << "Error in loading " << path << ": size mismatch";
    return VolumeResult::failure(VolumeError::SizeMismatch,
                                 path + " has " + dimensionsText(x, y, z) + " voxels, the label volume " +
                                     dimensionsText(volume.dimX(), volume.dimY(), volume.dimZ()));
}

// Reads a texture source into file (scratch) and checks it against the store: every volume of a data set
// must agree, or a texture read back into a label-sized buffer overflows it.
VolumeResult readMatching(const std::string& path, const VolumeData& volume, VolumeFileData& file) {
    // HeaderCheck::Dimensions ties the payload length to the header's voxel count, so the three
    // comparisons below also settle how many bytes textureOf hands on.
    const VolumeResult read = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (!read) {
        Log::instance().write("Error in loading segment :" + path, ModuleVolumeData, 5);
        Log::instance().line() << "Error in loading segment :" << path << ": " << read.message;
        return VolumeResult::failure(
            read.error, read.error == VolumeError::NotFound ? read.message : path + ": " + read.message);
    }
    const VolumeHeader& h = file.header;
    if (h.dimX != volume.dimX() || h.dimY != volume.dimY() || h.dimZ != volume.dimZ())
        return mismatch(path, h.dimX, h.dimY, h.dimZ, volume);
    return VolumeResult::success();
}

// The sizes come from the file's own header, so call this only after readMatching succeeded; a
// failed read leaves no payload.
GLuint textureOf(const VolumeFileData& file, GLenum filter) {
    return createVolumeTexture(file.header.dimX, file.header.dimY, file.header.dimZ, file.payload.get(),
                               filter);
}

// symlink_status does not follow links and reports errors through ec instead of throwing. A
// dangling link therefore counts as present, and loadVolumesFrom fails on reading it instead of
// skipping it.
bool isMissing(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

void failColour(const std::string& path, const std::string& text, std::string* error) {
    Log::instance().line() << "Colour volume " << path << " not loaded: " << text;
    if (error) *error = text;
}

// The compressed colour volume read and checked, not yet uploaded.
bool readColourVolume(const std::string& path, DdsTexture& dds, std::string* error) {
    if (const LoadResult read = dds.loadCompressedVolume(path); !read) {
        failColour(path, read.message, error);
        return false;
    }
    const char* formatName = ddsFormatName(dds.format());
    if (formatName && *formatName) Log::instance().line() << formatName;
    // The upper bound on the size is there because uploadColourVolume narrows it to GLsizei; a
    // larger value would not survive that cast.
    if (dds.width() <= 0 || dds.height() <= 0 || dds.depth() <= 0 || !dds.data() ||
        dds.size() > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max())) {
        failColour(path, "the image has no slices", error);
        return false;
    }
    return true;
}

GLuint uploadColourVolume(const std::string& path, DdsTexture& dds, std::string* error) {
    // GLEW leaves the function pointer null when the driver does not offer the call.
    if (!glCompressedTexImage3D) {
        failColour(path, "compressed 3D textures are not supported", error);
        return 0;
    }
    // Several errors from earlier GL calls can be pending; they are drained so that the check
    // after the upload sees only errors raised in this function.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, name);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    const ScopedTightUnpack unpack;
    glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, dds.format(), dds.width(), dds.height(), dds.depth(),
                           0, static_cast<GLsizei>(dds.size()), dds.data());
    const GLenum glError = glGetError();
    // GL has taken its copy of the image when the upload call returns, so the memory is released
    // on success and on failure alike.
    dds.clear();
    if (glError != GL_NO_ERROR) {
        // The name is given back so that a refused upload leaves no texture behind. The error
        // appears in decimal: GL_INVALID_VALUE, 0x0501, reads 1281.
        glDeleteTextures(1, &name);
        failColour(path, "glCompressedTexImage3D failed with GL error " + std::to_string(glError), error);
        return 0;
    }
    return name;
}

// One texel, one layer: every sample of the colour volume gives the plain bone colour.
GLuint plainBoneColourTexture() {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const ScopedTightUnpack unpack;
    glTexImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, GL_RGBA8, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kPlainBone);
    return name;
}

}  // namespace

VolumeManager& VolumeManager::instance() {
    if (overrideInstance) return *overrideInstance;
    // never destroyed: its textures must not be deleted after the GL context is gone
    static VolumeManager* normal = new VolumeManager();
    return *normal;
}

void VolumeManager::setInstanceForTesting(VolumeManager* replacement) {
    overrideInstance = replacement;
}

VolumeManager::VolumeManager() : volume_(std::make_unique<VolumeData>()) {}

// Defined here, where VolumeData is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
VolumeManager::~VolumeManager() = default;

// A failure returns at once and undoes nothing, so after one the store may hold data and textures
// from the steps that came before.
VolumeResult VolumeManager::loadVolumesFrom(const std::string& dataDir) {
    warning_.clear();
    VolumeData& volume = *volume_;
    VolumeResult labels = volume.loadVolumeInfo(dataDir + "/test_info.vdf");
    if (!labels) return labels;
    VolumeResult bone = volume.loadBoneData(dataDir + "/voxel_data.vdf");
    if (!bone) return bone;

    VolumeFileData scratch;
    const std::string labelPath = dataDir + "/test_info.vdf";
    // The label file is read a second time: loadVolumeInfo filled the store, this read supplies
    // the bytes for the texture.
    if (VolumeResult read = readMatching(labelPath, volume, scratch); !read) return read;
    // Labels are sampled with GL_NEAREST because blending them would invent tissues: halfway
    // between labels 2 and 4 lies 3.
    volume.setLabelTexture(textureOf(scratch, GL_NEAREST));
    const std::string bonePath = dataDir + "/bone_flip.vdf";
    if (VolumeResult read = readMatching(bonePath, volume, scratch); !read) return read;
    volume.setBoneTexture(textureOf(scratch, GL_LINEAR));
    // the further volume may be absent (its texture stays 0), but one that is there must be sound
    const std::string otherPath = dataDir + "/test.vdf";
    if (isMissing(otherPath)) {
        Log::instance().line() << "Error in loading segment :" << otherPath << ": the file is missing";
        volume.setOtherTexture(0);
    } else {
        if (VolumeResult read = readMatching(otherPath, volume, scratch); !read) return read;
        volume.setOtherTexture(textureOf(scratch, GL_LINEAR));
    }
    // Releases the raw volume buffer before the colour image is read, so that both are not held at
    // once.
    scratch = VolumeFileData{};

    // without a colour volume the bone is still drawn, in one plain colour, and the user is told
    const std::string colourPath = dataDir + "/CV.dat";
    DdsTexture colour;
    std::string why;
    GLuint colourTexture = 0;
    if (readColourVolume(colourPath, colour, &why)) {
        // A colour volume of the wrong size ends the load; the plain colour below only replaces
        // one that could not be read or uploaded.
        if (colour.width() != volume.dimX() || colour.height() != volume.dimY() ||
            colour.depth() != volume.dimZ())
            return mismatch(colourPath, colour.width(), colour.height(), colour.depth(), volume);
        colourTexture = uploadColourVolume(colourPath, colour, &why);
    }
    if (colourTexture == 0) {
        warning_ = "No colour volume, the bone is shown in plain bone colour: " + why;
        Log::instance().line() << warning_;
        colourTexture = plainBoneColourTexture();
    }
    volume.setColourTexture(colourTexture);
    return VolumeResult::success();
}

VolumeResult VolumeManager::loadVolumes() {
    return loadVolumesFrom(specimenDir_);
}

// Takes the same read and upload steps as loadVolumesFrom, but compares no dimensions with a store
// and puts no substitute in place of a failed texture.
GLuint loadColourVolume(const std::string& path, std::string* error) {
    DdsTexture dds;
    if (!readColourVolume(path, dds, error)) return 0;
    return uploadColourVolume(path, dds, error);
}

}  // namespace tsr
