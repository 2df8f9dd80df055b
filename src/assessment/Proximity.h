#pragma once
// The live read-out of how close the bur is to the critical structures (those the assessment names): one
// feature transform of all of them, built once per data set, looked up every frame.
#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tsr::assessment {

/// Colour band of a distance from the bur's surface: green over 2 mm, amber from 1 to 2 mm, red under 1.
enum class ProximityBand { Safe, Near, Danger };
ProximityBand bandOf(float surfaceMm);

/// What the overlay shows: the nearest critical structure and the gap between it and the bur's surface.
struct ProximityReading {
    bool valid = false;  // false: no field, or no critical structure in the volume
    int label = 0;
    std::string name;
    float centreMm = 0.0f;   // from the bur's centre to the nearest voxel of the structure
    float surfaceMm = 0.0f;  // centre distance less the bur's radius, never below 0
    ProximityBand band = ProximityBand::Safe;
};

/// Distance (in 1/100 mm) and nearest critical structure for every voxel of the volume: 3 bytes a
/// voxel, so 100 MB for the full 33.5 M-voxel volume.
class ProximityField {
public:
    ProximityField() = default;

    /// Builds the field from a label volume (nx × ny × nz ints, x fastest) with voxel size s* in mm.
    static ProximityField build(int nx, int ny, int nz, float sx, float sy, float sz, const int* labels,
                                int threads);

    bool empty() const { return centiMm_.empty(); }
    /// The reading for a bur centred at p (mm from the volume's corner, voxel (0,0,0) at the origin).
    ProximityReading atMm(const Vector3& p, float burRadiusMm) const;
    /// The same for a point of the simulation's volume frame (the unit cube over the whole volume).
    ProximityReading atVolumeFrame(const Vector3& q, float burRadiusUnits) const;

    int nx() const { return nx_; }
    int ny() const { return ny_; }
    int nz() const { return nz_; }

private:
    float distanceAt(int x, int y, int z) const;

    int nx_ = 0, ny_ = 0, nz_ = 0;
    float sx_ = 1.0f, sy_ = 1.0f, sz_ = 1.0f;
    std::vector<std::uint16_t> centiMm_;   // 65535: farther than 655 mm or no structure
    std::vector<std::uint8_t> structure_;  // index into assessedStructures(), 255: none
};

}  // namespace tsr::assessment
