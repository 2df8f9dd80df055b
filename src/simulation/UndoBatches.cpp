#include "simulation/UndoBatches.h"

#include "volume/VolumeData.h"

namespace tsr {

namespace {
constexpr std::size_t kSlots = std::size_t{1} << 20;  // a second of the largest bur stays far below half
constexpr std::uint32_t kHashMultiplier = 2654435761u;
}  // namespace

UndoBatches::UndoBatches() : slots_(kSlots, 0u) {
    used_.reserve(4096);
}

void UndoBatches::changed(VolumeData& volume, int x, int y, int z, std::size_t index, float oldValue) {
    const auto key = static_cast<std::uint32_t>(index) + 1u;
    // Once the set is half full the voxel is recorded again: undo pops newest first, so the oldest
    // record of a voxel is restored last and wins. Only ring space is lost.
    if (used_.size() < kSlots / 2) {
        std::size_t slot = (key * kHashMultiplier) & (kSlots - 1);
        while (slots_[slot] != 0u) {
            if (slots_[slot] == key) return;  // already recorded in this batch
            slot = (slot + 1) & (kSlots - 1);
        }
        slots_[slot] = key;
        used_.push_back(static_cast<std::uint32_t>(slot));
    }
    volume.voxelUndoRing.push(VoxelRecord{x, y, z, oldValue});
    ++openCount_;
}

void UndoBatches::forgetOpenVoxels() {
    for (const std::uint32_t slot : used_) slots_[slot] = 0u;
    used_.clear();
}

void UndoBatches::addDrillingTime(VolumeData& volume, double seconds) {
    drillingTime_ += seconds;
    if (drillingTime_ > 1.0) close(volume);
}

void UndoBatches::close(VolumeData& volume) {
    // a second spent in air records nothing: an empty undo step would make U do nothing
    if (openCount_ > 0) volume.batchRing.push(openCount_);
    openCount_ = 0;
    drillingTime_ = 0.0;
    forgetOpenVoxels();
}

bool UndoBatches::undo(VolumeData& volume) {
    // the open batch is the newest drilling: it is undone first, on its own
    close(volume);
    if (volume.voxelUndoRing.empty()) return false;
    const int n = volume.batchRing.pop();
    if (n <= 0) return false;
    restoreRecords(volume, n);
    return true;
}

void UndoBatches::clear(VolumeData& volume) {
    openCount_ = 0;
    drillingTime_ = 0.0;
    forgetOpenVoxels();
    volume.voxelUndoRing.clear();
    volume.batchRing.clear();
}

}  // namespace tsr
