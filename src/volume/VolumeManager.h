#pragma once

#include <GL/glew.h>

#include "volume/VolumeFile.h"

#include <memory>
#include <string>

namespace tsr {

class VolumeData;

/// Owner of the one volume store; fills it and its textures at start-up.
class VolumeManager {
public:
    static VolumeManager& instance();
    /// nullptr returns to the normal instance.
    static void setInstanceForTesting(VolumeManager* replacement);

    VolumeManager();
    ~VolumeManager();
    VolumeManager(const VolumeManager&) = delete;
    VolumeManager& operator=(const VolumeManager&) = delete;

    /// Start-up: loadVolumesFrom("../Data"); the application refuses to start on a failure. Needs the GL
    /// context current.
    VolumeResult loadVolumes();
    /// Loads the label and density volumes, then the label, bone, other and colour textures from
    /// dataDir. Fails when test_info.vdf, voxel_data.vdf or bone_flip.vdf is missing or unreadable,
    /// when test.vdf is there but unreadable, and when any of them or CV.dat disagrees with the label
    /// volume's dimensions. A missing test.vdf leaves that texture 0; a missing or unreadable CV.dat
    /// gives a one-texel plain bone colour and sets warning().
    VolumeResult loadVolumesFrom(const std::string& dataDir);
    /// What the user should be told after a successful load (the colour volume fell back), or empty.
    const std::string& warning() const { return warning_; }

    VolumeData* volumeData() const { return volume_.get(); }

private:
    std::unique_ptr<VolumeData> volume_;
    std::string warning_;
};

/// Uploads a DXT1/3/5 DDS volume (one layer per slice) as a compressed GL_TEXTURE_2D_ARRAY and
/// returns its name; 0 with a log line when the file is missing or not a compressed volume.
GLuint loadColourVolume(const std::string& path, std::string* error = nullptr);

}  // namespace tsr
