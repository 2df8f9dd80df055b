#pragma once

#include <GL/glew.h>

#include "volume/VolumeFile.h"

#include <memory>
#include <string>

namespace tsr {

class VolumeData;

/// The generated phantom's folder, relative to the working directory bin/.
inline constexpr const char* kDefaultSpecimenDir = "../Data";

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

    /// Start-up: loadVolumesFrom(specimenDir()); the application refuses to start on a failure. Needs the
    /// GL context current.
    VolumeResult loadVolumes();
    /// The folder the volumes come from: "../Data" (the generated phantom) unless a specimen was chosen
    /// before the load. Reset and replay read the fresh bone from here as well.
    const std::string& specimenDir() const { return specimenDir_; }
    void setSpecimenDir(std::string dir) { specimenDir_ = std::move(dir); }
    /// The fresh bone volume of the specimen.
    std::string boneVolumePath() const { return specimenDir_ + "/voxel_data.vdf"; }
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
    std::string specimenDir_ = kDefaultSpecimenDir;
};

/// Uploads a DXT1/3/5 DDS volume (one layer per slice) as a compressed GL_TEXTURE_2D_ARRAY and
/// returns its name; 0 with a log line when the file is missing or not a compressed volume.
GLuint loadColourVolume(const std::string& path, std::string* error = nullptr);

}  // namespace tsr
