#pragma once

#include "drilling/BoneRemoval.h"

#include <cstdint>
#include <vector>

namespace tsr {

class VolumeData;

/// Undo steps of about one second of drilling each. Every voxel is recorded once per step, with its
/// value before the step, and only when removal really changes it; the records go onto the volume's
/// undo rings, so the ring holds the same layout as ever.
class UndoBatches : public VoxelRecorder {
public:
    UndoBatches();

    /// Records v's old density the first time it changes in the open batch.
    void changed(VolumeData& volume, int x, int y, int z, std::size_t index, float oldValue) override;
    /// Counts drilling time; the batch closes once more than one second has passed.
    void addDrillingTime(VolumeData& volume, double seconds);
    /// Closes the open batch (when it recorded anything).
    void close(VolumeData& volume);
    /// Undoes the newest batch, the open one included; returns whether anything was restored.
    bool undo(VolumeData& volume);
    /// Forgets everything: the open batch and the volume's rings.
    void clear(VolumeData& volume);

    std::int32_t openCount() const { return openCount_; }

private:
    void forgetOpenVoxels();

    std::int32_t openCount_ = 0;
    double drillingTime_ = 0.0;
    // open-addressing set of the voxel indices recorded in the open batch (index + 1; 0 is empty)
    std::vector<std::uint32_t> slots_;
    std::vector<std::uint32_t> used_;
};

}  // namespace tsr
