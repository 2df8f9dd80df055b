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

    /// Start-up: loadVolumesFrom("../Data"); a missing or mismatched label or bone volume ends the
    /// program through fatalError. Needs the GL context current.
    void loadVolumes();
    /// Loads the label and bone volumes, then the label, bone, other and colour textures from
    /// dataDir. Fails only for the label and bone volumes; a missing texture source leaves that
    /// texture 0 with a log line.
    VolumeResult loadVolumesFrom(const std::string& dataDir);

    VolumeData* volumeData() const { return volume_.get(); }

private:
    std::unique_ptr<VolumeData> volume_;
};

/// Uploads a DXT1/3/5 DDS volume (one layer per slice) as a compressed GL_TEXTURE_2D_ARRAY and
/// returns its name; 0 with a log line when the file is missing or not a compressed volume.
GLuint loadColourVolume(const std::string& path, std::string* error = nullptr);

}  // namespace tsr
