// Bone removal kernel, undo rings and the density probe on small in-memory volumes.
#include "DrillingFixtures.h"

#include "drilling/BoneRemoval.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tsr::test {
namespace {

using Removal = DrillingEnvironment;

// Gaussian weight of an (x, y) offset from the sample point, written out independently.
double gaussWeight(int dx, int dy) {
    const double sigma = 1.5;
    const double d = 1.0 / std::sqrt(6.2831853 * sigma);
    return d * d * std::exp(-(dx * dx + dy * dy) / (sigma * sigma));
}

TEST_F(Removal, ProfileFollowsTheMixingWeight) {
    struct Case {
        float mix;
        float amount;
    };
    for (const Case c : {Case{0.0f, 0.05f}, Case{1.0f, 0.05f}, Case{0.33f, 0.02f}}) {
        SCOPED_TRACE(c.mix);
        auto volume = makeVolume(12, 12, 12, 1, 0.9f);
        volume->mixWeight = c.mix;
        const int count = carve(*volume, voxelPoint(*volume, 6, 6, 6), c.amount);

        int expectedCount = 0, changed = 0;
        for (int z = 0; z < 12; ++z)
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    const int dx = x - 6, dy = y - 6, dz = z - 6;
                    const bool inBlock = dx >= -2 && dx <= 1 && dy >= -2 && dy <= 1 && dz >= -2 && dz <= 1;
                    const double loss =
                        inBlock ? c.amount * (c.mix * gaussWeight(dx, dy) + (1.0 - c.mix)) : 0.0;
                    if (loss > 0.001) ++expectedCount;
                    if (loss > 0.0) ++changed;
                    EXPECT_NEAR(volume->densityAt(x, y, z), 0.9 - loss, 1e-6) << x << "," << y << "," << z;
                }
        EXPECT_EQ(count, expectedCount);
        // every bone voxel that changed can be undone, however little it lost
        EXPECT_EQ(volume->voxelUndoRing.count(), changed);
    }
    // With the full Gaussian the centre column loses r / (2 pi sigma), the most of any voxel.
    auto volume = makeVolume(12, 12, 12, 1, 0.9f);
    volume->mixWeight = 1.0f;
    carve(*volume, voxelPoint(*volume, 6, 6, 6), 0.05f);
    for (int z = 4; z < 8; ++z) EXPECT_NEAR(volume->densityAt(6, 6, z), 0.9 - 0.05 / (6.2831853 * 1.5), 1e-6);
    EXPECT_EQ(volume->densityAt(6, 6, 8), 0.9f);
}

TEST_F(Removal, DecreasesAboveOneThousandthCountAndEveryChangeIsRecorded) {
    struct Case {
        float density;
        float amount;
        int counted, recorded;
        float after;
    };
    const Case cases[] = {
        {0.0005f, 0.5f, 0, 64, 0.0f},     // removed completely, yet its loss cannot exceed 0.001
        {0.9f, 0.0009f, 0, 64, 0.8991f},  // lowered a little: not counted, still undoable
        {0.9f, 0.002f, 64, 64, 0.898f},   // lowered, counted and recorded
        {0.0f, 0.5f, 0, 0, 0.0f},         // nothing left to remove
        {0.9f, 0.0f, 0, 0, 0.9f},         // no strength
        {0.9f, -0.5f, 0, 0, 0.9f},        // a negative amount adds no bone
        {0.9f, std::numeric_limits<float>::quiet_NaN(), 0, 0, 0.9f},
        {0.9f, std::numeric_limits<float>::infinity(), 0, 0, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.density);
        auto volume = makeVolume(8, 8, 8, 1, c.density);
        volume->mixWeight = 0.0f;
        EXPECT_EQ(carve(*volume, voxelPoint(*volume, 4, 4, 4), c.amount), c.counted);
        EXPECT_EQ(volume->voxelUndoRing.count(), c.recorded);
        EXPECT_NEAR(volume->densityAt(3, 3, 3), c.after, 1e-6);
    }
}

TEST_F(Removal, OtherSegmentsAreCountedButKeepTheirDensityAndFillNoUndoHistory) {
    std::vector<std::string> shown;
    session.setMessageCallback([&](const std::string& text) {
        shown.push_back(text);
        return true;
    });
    settings->warning_level = 20;                // no repeat requirement at this level
    auto volume = makeVolume(8, 8, 8, 4, 0.8f);  // facial nerve
    volume->mixWeight = 0.0f;
    EXPECT_EQ(carve(*volume, voxelPoint(*volume, 4, 4, 4), 0.1f), 64);
    EXPECT_EQ(volume->densityAt(4, 4, 4), 0.8f);
    EXPECT_EQ(volume->voxelUndoRing.count(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Warning the drill is touching the \n     FACIALIS Segment");
    EXPECT_EQ(session.currentRecord().warnings, 1);

    // Bone and empty space never warn, however many voxels change.
    for (int label : {0, 1}) {
        auto plain = makeVolume(8, 8, 8, label, 0.8f);
        plain->mixWeight = 0.0f;
        session.currentRecord().elapsedTime += 2.0;
        EXPECT_EQ(carve(*plain, voxelPoint(*plain, 4, 4, 4), 0.1f), 64);
    }
    EXPECT_EQ(shown.size(), 1u);

    // At the threshold itself nothing warns: the count must exceed the level.
    settings->warning_level = 64;
    session.currentRecord().elapsedTime += 2.0;
    EXPECT_EQ(carve(*volume, voxelPoint(*volume, 4, 4, 4), 0.1f), 64);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(Removal, PointsAtAndBeyondTheBorderTouchOnlyVoxelsInside) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3 p;  // volume frame, on an 8^3 volume
        int recorded;
    };
    const float voxel = 1.0f / 8.0f;
    const Case cases[] = {
        {"corner voxel", {0.5f * voxel, 0.5f * voxel, 0.5f * voxel}, 8},  // block -2..1: 2 voxels per axis
        {"last voxel", {7.5f * voxel, 7.5f * voxel, 7.5f * voxel}, 27},   // 5..8: 3 inside per axis
        {"index -0.5", {-0.5f * voxel, 3.5f * voxel, 3.5f * voxel}, 32},  // trunc(-0.5) = 0: 2 in x
        {"index -4", {-4.9f * voxel, 3.5f * voxel, 3.5f * voxel}, 0},     // accepted, all outside
        {"index -5", {-5.0f * voxel, 3.5f * voxel, 3.5f * voxel}, 0},     // rejected
        {"index dim+4", {12.5f * voxel, 3.5f * voxel, 3.5f * voxel}, 0},  // accepted, all outside
        {"far outside", {1e30f, 0.5f, 0.5f}, 0},
        {"infinite", {-inf, 0.5f, 0.5f}, 0},
        {"not a number", {nan, 0.5f, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto volume = makeVolume(8, 8, 8, 1, 0.9f);
        volume->mixWeight = 0.0f;
        EXPECT_EQ(carve(*volume, c.p, 0.1f), c.recorded);
        int lowered = 0;
        for (int i = 0; i < volume->voxelCount(); ++i) lowered += volume->density()[i] < 0.9f ? 1 : 0;
        EXPECT_EQ(lowered, c.recorded);
        // Whatever the box covers lies inside the volume.
        const Int3 extent = volume->boxExtent();
        if (extent.x > 0) {
            EXPECT_GE(volume->boxMin().x, 0);
            EXPECT_LE(volume->boxMin().x + extent.x, 8);
        }
    }
}

// Carves a block of 64 records around voxel (x, y, z) and books dtc seconds of drilling.
int carveTick(VolumeData& volume, RemovalBatch& batch, int x, int y, int z, double dtc) {
    const int count = carve(volume, DrillingEnvironment::voxelPoint(volume, x, y, z), 0.1f);
    batch.add(volume, count, dtc);
    return count;
}

TEST_F(Removal, UndoRestoresTheLastClosedBatch) {
    auto volume = makeVolume(16, 8, 8, 1, 0.9f);
    volume->mixWeight = 0.0f;
    RemovalBatch batch;
    carveTick(*volume, batch, 3, 4, 4, 0.6);
    carveTick(*volume, batch, 3, 4, 4, 0.6);  // more than a second: closes the batch of 128
    EXPECT_EQ(volume->batchRing.count(), 1);
    EXPECT_EQ(batch.total, 0);
    EXPECT_EQ(batch.drillingTime, 0.0);
    EXPECT_NEAR(volume->densityAt(3, 4, 4), 0.7f, 1e-6);

    undoLastBatch(*volume);
    EXPECT_EQ(volume->densityAt(3, 4, 4), 0.9f);
    EXPECT_EQ(volume->voxelUndoRing.count(), 0);
    EXPECT_EQ(volume->batchRing.count(), 0);

    // A batch of exactly one second stays open: the time must pass one second.
    carveTick(*volume, batch, 3, 4, 4, 0.5);
    carveTick(*volume, batch, 3, 4, 4, 0.5);
    EXPECT_EQ(volume->batchRing.count(), 0);
    EXPECT_EQ(batch.total, 128);
}

TEST_F(Removal, ASecondInAirAddsNoEmptyUndoStep) {
    auto volume = makeVolume(16, 8, 8, 1, 0.9f);
    volume->mixWeight = 0.0f;
    RemovalBatch batch;
    carveTick(*volume, batch, 3, 4, 4, 1.5);  // a closed batch of 64
    batch.add(*volume, 0, 0.6);               // the bur runs on in air for more than a second
    batch.add(*volume, 0, 0.6);
    EXPECT_EQ(volume->batchRing.count(), 1);
    EXPECT_EQ(batch.drillingTime, 0.0);

    undoLastBatch(*volume);  // the first U after pulling back still gives the drilled bone back
    EXPECT_EQ(volume->densityAt(3, 4, 4), 0.9f);
}

TEST_F(Removal, UndoDuringAnOpenBatchRestoresThePreviousBatchSizeOfNewestRecords) {
    auto volume = makeVolume(16, 8, 8, 1, 0.9f);
    volume->mixWeight = 0.0f;
    RemovalBatch batch;
    carveTick(*volume, batch, 3, 4, 4, 1.5);   // closed batch of 64 on the left
    carveTick(*volume, batch, 12, 4, 4, 0.4);  // open batch of 64 on the right
    EXPECT_EQ(batch.total, 64);

    undoLastBatch(*volume);
    EXPECT_EQ(volume->densityAt(12, 4, 4), 0.9f);         // the open batch's records came back
    EXPECT_NEAR(volume->densityAt(3, 4, 4), 0.8f, 1e-6);  // the closed batch's did not
    EXPECT_EQ(volume->voxelUndoRing.count(), 64);

    // No batch left but records on the ring: nothing is restored.
    undoLastBatch(*volume);
    EXPECT_NEAR(volume->densityAt(3, 4, 4), 0.8f, 1e-6);
    EXPECT_EQ(volume->voxelUndoRing.count(), 64);
}

TEST_F(Removal, FullUndoRingDropsTheOldestRecords) {
    auto volume = makeVolume(16, 8, 8, 1, 0.9f, /*undoCapacity=*/100);
    volume->mixWeight = 0.0f;
    RemovalBatch batch;
    carveTick(*volume, batch, 3, 4, 4, 0.5);
    carveTick(*volume, batch, 12, 4, 4, 0.6);  // 128 records, ring holds 100; batch size 128
    EXPECT_EQ(volume->voxelUndoRing.count(), 100);

    undoLastBatch(*volume);  // min(128, 100) records: all 64 on the right, the newest 36 on the left
    int restoredLeft = 0, restoredRight = 0;
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool restored = volume->densityAt(x, y, z) == 0.9f;
                const bool left = x < 8;
                if (left && restored && x >= 1 && x <= 4 && y >= 2 && y <= 5 && z >= 2 && z <= 5)
                    ++restoredLeft;
                if (!left && restored && x >= 10 && x <= 13 && y >= 2 && y <= 5 && z >= 2 && z <= 5)
                    ++restoredRight;
            }
    EXPECT_EQ(restoredRight, 64);
    EXPECT_EQ(restoredLeft, 36);
    EXPECT_EQ(volume->voxelUndoRing.count(), 0);
}

TEST_F(Removal, OnlyTheNewest256BatchSizesAreKept) {
    auto volume = makeVolume(8, 8, 8, 1, 0.0f);
    for (int i = 0; i < 257; ++i) {
        volume->voxelUndoRing.push(VoxelRecord{i % 8, (i / 8) % 8, i / 64, 0.5f});
        volume->batchRing.push(1);
    }
    for (int i = 0; i < 256; ++i) undoLastBatch(*volume);
    EXPECT_EQ(volume->voxelUndoRing.count(), 1);
    EXPECT_EQ(volume->densityAt(1, 0, 0), 0.5f);
    EXPECT_EQ(volume->densityAt(0, 0, 0), 0.0f);

    undoLastBatch(*volume);  // the 257th step finds no batch size: the oldest record stays
    EXPECT_EQ(volume->voxelUndoRing.count(), 1);
    EXPECT_EQ(volume->densityAt(0, 0, 0), 0.0f);
}

TEST_F(Removal, UndoIgnoresRecordsOutsideTheVolume) {
    auto volume = makeVolume(4, 4, 4, 1, 0.0f);
    volume->voxelUndoRing.push(VoxelRecord{-1, 2, 2, 0.5f});
    volume->voxelUndoRing.push(VoxelRecord{4, 100000, 2, 0.5f});
    volume->voxelUndoRing.push(VoxelRecord{1, 1, 1, 0.5f});
    volume->batchRing.push(3);
    undoLastBatch(*volume);
    EXPECT_EQ(volume->densityAt(1, 1, 1), 0.5f);
    EXPECT_EQ(volume->voxelUndoRing.count(), 0);
}

TEST_F(Removal, SampleDensityInterpolatesInsideAndIsZeroOutside) {
    auto volume = makeVolume(4, 4, 4, 1, 0.0f);
    volume->setDensityAt(1, 1, 1, 1.0f);
    volume->setLabelAt(2, 1, 1, 7);  // malleus, density 0.5
    volume->setDensityAt(2, 1, 1, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3 q;
        float expected;
    };
    const Case cases[] = {
        {"voxel corner", {0.25f, 0.25f, 0.25f}, 1.0f},
        {"half way in x", {0.375f, 0.25f, 0.25f}, 0.75f},  // 0.5 * 1 + 0.5 * 0.5
        {"half way in y", {0.25f, 0.375f, 0.25f}, 0.5f},
        {"last voxel reads zero beyond", {0.99f, 0.25f, 0.25f}, 0.0f},
        {"below zero", {-0.01f, 0.25f, 0.25f}, 0.0f},
        {"one is outside", {1.0f, 0.25f, 0.25f}, 0.0f},
        {"not a number", {nan, 0.25f, 0.25f}, 0.0f},
        {"inside a visible malleus", {0.5f, 0.25f, 0.25f}, 0.5f},
    };
    for (const Case& c : cases) EXPECT_NEAR(sampleDensity(*volume, c.q), c.expected, 1e-6) << c.name;

    // A hidden malleus offers no resistance; bone beside it still does.
    settings->seg_mallues_value = 0.005f;
    EXPECT_EQ(sampleDensity(*volume, {0.5f, 0.25f, 0.25f}), 0.0f);
    EXPECT_NEAR(sampleDensity(*volume, {0.375f, 0.25f, 0.25f}), 0.75f, 1e-6);
}

}  // namespace
}  // namespace tsr::test
