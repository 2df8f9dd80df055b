// The run-time assets beside the volumes: meshes, pictures, sounds and the default settings.
#pragma once

#include <string>

namespace tsr::dataset {

/// Drill meshes (ASE) into dataDir/PolygonData, ear and drape meshes (OBJ) into dataDir.
bool writeMeshes(const std::string& dataDir, std::string* error);
/// Every picture: ear and drape maps, cube map, overlay textures, splash, watermark, App_icon.png.
bool writePictures(const std::string& dataDir, const std::string& binDir, std::string* error);
/// The three drill sounds (44.1 kHz, 16 bit, mono WAV) into dataDir/sounds.
bool writeSounds(const std::string& dataDir, std::string* error);
/// The default settings file, only when it does not exist yet; `written` tells which happened.
bool writeDefaultSettings(const std::string& path, bool* written, std::string* error);

}  // namespace tsr::dataset

namespace tsr {
struct ParameterValues;
}

namespace tsr::dataset {
/// Every settings field with the values of the default settings file.
void fillDefaultSettings(ParameterValues& values);

/// Where the ear mesh's canal opening lies in the volume frame (normalised), for mesh_center.
struct EarPlacement {
    float scale;
    float centre[3];
};
EarPlacement earPlacement();

/// Height (mm, volume z) of the skin with the outer ear at an offset (x anterior, y superior) from the
/// canal opening; the ear mesh samples it and the ear maps are painted from it.
double skinHeight(double x, double y);
/// Half-width (mm) of the skin patch round the canal; the ear maps span it.
inline constexpr double kEarPatchHalf = 55.0;

}  // namespace tsr::dataset
