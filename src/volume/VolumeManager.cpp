#include "volume/VolumeManager.h"

#include "loaders/dds/DdsTexture.h"
#include "settings/Log.h"
#include "volume/DensityField.h"
#include "volume/UnpackState.h"
#include "volume/VolumeData.h"

#include <limits>

namespace tsr {

namespace {

VolumeManager* overrideInstance = nullptr;

// The field a file would load, turned into a texture without the float copy; file is scratch.
GLuint textureFromFile(const std::string& path, GLenum filter, VolumeFileData& file) {
    const VolumeResult read = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (!read) {
        Log::instance().write("Error in loading segment :" + path, ModuleVolumeData, 5);
        Log::instance().line() << "Error in loading segment :" << path << ": " << read.message;
        return 0;
    }
    return createVolumeTexture(file.header.dimX, file.header.dimY, file.header.dimZ, file.payload.get(),
                               filter);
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

VolumeManager::~VolumeManager() = default;

VolumeResult VolumeManager::loadVolumesFrom(const std::string& dataDir) {
    VolumeData& volume = *volume_;
    VolumeResult labels = volume.loadVolumeInfo(dataDir + "/test_info.vdf");
    if (!labels) return labels;
    VolumeResult bone = volume.loadBoneData(dataDir + "/voxel_data.vdf");
    if (!bone) return bone;
    VolumeFileData scratch;
    volume.setLabelTexture(textureFromFile(dataDir + "/test_info.vdf", GL_NEAREST, scratch));
    volume.setBoneTexture(textureFromFile(dataDir + "/bone_flip.vdf", GL_LINEAR, scratch));
    volume.setOtherTexture(textureFromFile(dataDir + "/test.vdf", GL_LINEAR, scratch));
    volume.setColourTexture(loadColourVolume(dataDir + "/CV.dat"));
    return VolumeResult::success();
}

void VolumeManager::loadVolumes() {
    const VolumeResult result = loadVolumesFrom("../Data");
    if (!result)
        fatalError("Start-up aborted: " + result.message, "cannot load the volume data: " + result.message);
}

GLuint loadColourVolume(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& text) -> GLuint {
        Log::instance().line() << "Colour volume " << path << " not loaded: " << text;
        if (error) *error = text;
        return 0;
    };
    DdsTexture dds;
    if (!dds.loadCompressedVolume(path)) return fail(dds.error());
    const char* formatName = ddsFormatName(dds.format());
    if (formatName && *formatName) Log::instance().line() << formatName;
    if (dds.width() <= 0 || dds.height() <= 0 || dds.depth() <= 0 || !dds.data() ||
        dds.size() > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max())) {
        return fail("the image has no slices");
    }
    if (!glCompressedTexImage3D) return fail("compressed 3D textures are not supported");
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY_EXT, name);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    const ScopedTightUnpack unpack;
    glCompressedTexImage3D(GL_TEXTURE_2D_ARRAY_EXT, 0, dds.format(), dds.width(), dds.height(), dds.depth(),
                           0, static_cast<GLsizei>(dds.size()), dds.data());
    const GLenum glError = glGetError();
    dds.clear();
    if (glError != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return fail("glCompressedTexImage3D failed with GL error " + std::to_string(glError));
    }
    return name;
}

}  // namespace tsr
