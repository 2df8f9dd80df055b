#pragma once

#include "math/Vector3.h"

#include <cstddef>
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
// bone voxel that changes for undo and returns the number of voxels (of any tissue) that would lose
// more than 0.001. Raises a contact warning when that number exceeds warning_level around a point
// inside a critical segment.
int carve(VolumeData& volume, const Vector3& p, float amount);

// Told of every voxel whose density removal is about to change.
class VoxelRecorder {
public:
    virtual ~VoxelRecorder() = default;
    virtual void changed(VolumeData& volume, int x, int y, int z, std::size_t index, float oldValue) = 0;
};

// The classic path: every change goes straight onto the undo ring, counted.
class RingRecorder : public VoxelRecorder {
public:
    void changed(VolumeData& volume, int x, int y, int z, std::size_t index, float oldValue) override;
    int records = 0;
};

// carve with a recorder of one's own.
int carveAndWarn(VolumeData& volume, const Vector3& p, float amount, VoxelRecorder& recorder);

// carve's removal without warnings: the recorder hears of every bone voxel that changes, and the
// result counts the voxels of any tissue whose loss would exceed countThreshold.
int carveVoxels(VolumeData& volume, const Vector3& p, float amount, float countThreshold,
                VoxelRecorder& recorder);

// Restores the voxels of the most recent removal batch and uploads the changed region.
void undoLastBatch(VolumeData& volume);
// The restoring half of undoLastBatch without the upload: pops n records, grows the box over them and
// asks for the box to be uploaded at once (a small undo must not wait for more changes).
void restoreRecords(VolumeData& volume, int n);

// Which structures are hidden (offer no resistance and raise no warning), by segment id.
struct HiddenSegments {
    bool drum = false, malleus = false, incus = false, innerEar = false;
    bool hides(int id) const {
        return (id == 3 && drum) || (id == 7 && malleus) || (id == 8 && incus) || (id == 14 && innerEar);
    }
};

// Trilinear density at a volume-frame point, 0 outside [0, 1)^3 and inside hidden ossicles or
// the hidden inner ear, which offer no resistance.
float sampleDensity(const VolumeData& volume, const Vector3& q);
float sampleDensity(const VolumeData& volume, const Vector3& q, const HiddenSegments& hidden);

}  // namespace tsr
