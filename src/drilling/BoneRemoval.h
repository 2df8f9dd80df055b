#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace tsr {

class VolumeData;

// Voxels recorded since the last closed batch and the drilling time they took; a batch
// (one undo step) closes once more than one second of drilling has passed.
struct RemovalBatch {
    std::int32_t total = 0;
    double drillingTime = 0.0;

    // Adds one tick's recorded voxels and time step; pushes the batch size onto the store's
    // batch ring and starts a new batch when the drilling time exceeds one second. A batch that
    // recorded nothing (the bur ran in air) is dropped rather than becoming an empty undo step.
    void add(VolumeData& volume, std::int32_t count, double dtc);
};

// Lowers the bone density of the 4x4x4 voxels around p (volume frame) by amount, records every
// voxel that loses more than 0.001 for undo and returns their number. Raises a contact warning
// when more than warning_level voxels were recorded around a point inside a critical segment.
int carve(VolumeData& volume, const Vector3& p, float amount);

// Restores the voxels of the most recent removal batch and uploads the changed region.
void undoLastBatch(VolumeData& volume);

// Trilinear density at a volume-frame point, 0 outside [0, 1)^3 and inside hidden ossicles or
// the hidden inner ear, which offer no resistance.
float sampleDensity(const VolumeData& volume, const Vector3& q);

}  // namespace tsr
