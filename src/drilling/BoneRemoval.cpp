#include "drilling/BoneRemoval.h"

#include "drilling/SurgerySession.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <algorithm>
#include <limits>

namespace tsr {

void RemovalBatch::add(VolumeData& volume, std::int32_t count, double dtc) {
    total += count;
    drillingTime += dtc;
    if (drillingTime > 1.0) {
        // a second spent in air records nothing: an empty undo step would make U do nothing
        if (total > 0) volume.batchRing.push(total);
        total = 0;
        drillingTime = 0.0;
    }
}

namespace {

// The centre voxel of p's 4x4x4 block, or false when p lies too far outside (or is not finite).
bool blockCentre(const VolumeData& volume, const Vector3& p, int centre[3]) {
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    for (int axis = 0; axis < 3; ++axis) {
        // trunc(f) lies in [-4, dim + 4] exactly when f lies in (-5, dim + 5); a non-finite
        // coordinate fails the test too and is never converted.
        const double f = static_cast<double>(dims[axis]) * static_cast<double>(p[axis]);
        if (!(f > -5.0 && f < static_cast<double>(dims[axis]) + 5.0)) return false;
        centre[axis] = static_cast<int>(f);
    }
    return true;
}

}  // namespace

void RingRecorder::changed(VolumeData& volume, int x, int y, int z, std::size_t, float oldValue) {
    volume.voxelUndoRing.push(VoxelRecord{x, y, z, oldValue});
    ++records;
}

int carve(VolumeData& volume, const Vector3& p, float amount) {
    RingRecorder ring;
    return carveAndWarn(volume, p, amount, ring);
}

int carveAndWarn(VolumeData& volume, const Vector3& p, float amount, VoxelRecorder& recorder) {
    const int count = carveVoxels(volume, p, amount, 0.001f, recorder);
    int centre[3];
    if (count > ParameterSettings::instance().warning_level && blockCentre(volume, p, centre)) {
        const int segment = volume.labelAt(centre[0], centre[1], centre[2]);
        if (segment > 1) SurgerySession::instance().raiseWarning(segment);
    }
    return count;
}

int carveVoxels(VolumeData& volume, const Vector3& p, float amount, float countThreshold,
                VoxelRecorder& recorder) {
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    int centre[3];
    if (!blockCentre(volume, p, centre)) return 0;
    const int ix = centre[0], iy = centre[1], iz = centre[2];
    // Nothing to remove; a negative or non-finite amount would add or wipe bone unrecorded.
    if (!(amount > 0.0f && amount <= std::numeric_limits<float>::max())) return 0;

    float* density = volume.density();
    const int* labels = volume.labels();
    if (!density || !labels) return 0;

    // Removal per (dy, dx): the Gaussian share does not depend on dz.
    const double mix = volume.mixWeight;
    float removal[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            removal[j][i] = static_cast<float>(static_cast<double>(amount) *
                                               (mix * volume.gaussWeights[i][j] + (1.0 - mix)));

    // Lowers one voxel; returns whether it counts as touched.
    auto carveVoxel = [&](std::size_t index, int x, int y, int z, float loss) {
        const float c = density[index];
        // Empty voxels can lose nothing: skip them without reading the label.
        if (c == 0.0f) return 0;
        const float d = c - loss;
        const float newValue = d > 0.0f ? d : 0.0f;
        // Only bone is removed, and only a voxel that changes is recorded: touching soft tissue
        // must not fill the undo history. Other tissue still counts towards the warning.
        if (labels[index] == 1 && newValue != c) {
            recorder.changed(volume, x, y, z, index, c);
            density[index] = newValue;
        }
        return c - newValue > countThreshold ? 1 : 0;
    };

    int count = 0;
    const int x0 = ix - 2, y0 = iy - 2, z0 = iz - 2;
    if (x0 >= 0 && y0 >= 0 && z0 >= 0 && x0 + 3 < dims[0] && y0 + 3 < dims[1] && z0 + 3 < dims[2]) {
        // The whole block lies inside: walk it by strides.
        const std::size_t strideY = static_cast<std::size_t>(dims[0]);
        const std::size_t strideZ = strideY * static_cast<std::size_t>(dims[1]);
        const std::size_t base = volume.indexOf(x0, y0, z0);
        // The 16 rows lie far apart: ask for all of them at once so that their misses overlap.
        for (std::size_t k = 0; k < 4; ++k)
            for (std::size_t j = 0; j < 4; ++j) {
                const std::size_t row = base + k * strideZ + j * strideY;
                __builtin_prefetch(density + row, 1, 3);
                __builtin_prefetch(labels + row, 0, 3);
            }
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j) {
                const std::size_t row =
                    base + static_cast<std::size_t>(k) * strideZ + static_cast<std::size_t>(j) * strideY;
                for (int i = 0; i < 4; ++i)
                    count +=
                        carveVoxel(row + static_cast<std::size_t>(i), x0 + i, y0 + j, z0 + k, removal[j][i]);
            }
    } else {
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const int x = x0 + i, y = y0 + j, z = z0 + k;
                    // Outside voxels have density 0 and so are never recorded or written.
                    if (volume.contains(x, y, z))
                        count += carveVoxel(volume.indexOf(x, y, z), x, y, z, removal[j][i]);
                }
    }
    volume.growBox(ix - 2, iy - 2, iz - 2);
    volume.growBox(ix + 2, iy + 2, iz + 2);
    return count;
}

void undoLastBatch(VolumeData& volume) {
    if (volume.voxelUndoRing.empty()) return;
    const int n = std::clamp(volume.batchRing.pop(), 0, volume.voxelUndoRing.count());
    restoreRecords(volume, n);
    volume.commit();
}

void restoreRecords(VolumeData& volume, int n) {
    n = std::clamp(n, 0, volume.voxelUndoRing.count());
    // Growing the box by the records' bounds once equals growing it by every record.
    constexpr int kMax = std::numeric_limits<int>::max();
    int lo[3] = {kMax, kMax, kMax};
    int hi[3] = {-kMax, -kMax, -kMax};
    for (int i = 0; i < n; ++i) {
        const VoxelRecord r = volume.voxelUndoRing.pop();
        volume.setDensityAt(r.x, r.y, r.z, r.density);
        const int p[3] = {r.x, r.y, r.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    if (n > 0) {
        volume.growBox(lo[0], lo[1], lo[2]);
        // The box excludes its end corner: grow one past the last voxel so that it is uploaded too.
        auto past = [](int v) { return v < kMax ? v + 1 : v; };
        volume.growBox(past(hi[0]), past(hi[1]), past(hi[2]));
        // a small restored box would otherwise wait below the upload threshold
        volume.requestUpload();
    }
}

float sampleDensity(const VolumeData& volume, const Vector3& q) {
    HiddenSegments hidden;
    hidden.drum = isSegmentHidden(3);
    hidden.malleus = isSegmentHidden(7);
    hidden.incus = isSegmentHidden(8);
    hidden.innerEar = isSegmentHidden(14);
    return sampleDensity(volume, q, hidden);
}

float sampleDensity(const VolumeData& volume, const Vector3& q, const HiddenSegments& hidden) {
    // Also rejects non-finite points.
    if (!insideUnitCubeHalfOpen(q)) return 0.0f;
    const float u = static_cast<float>(volume.dimX()) * q.x();
    const float v = static_cast<float>(volume.dimY()) * q.y();
    const float w = static_cast<float>(volume.dimZ()) * q.z();
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v), z0 = static_cast<int>(w);
    if (hidden.hides(volume.labelAt(x0, y0, z0))) return 0.0f;

    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0),
                fz = w - static_cast<float>(z0);
    float result = 0.0f;
    for (int k = 0; k < 2; ++k) {
        const float wz = k ? fz : 1.0f - fz;
        for (int j = 0; j < 2; ++j) {
            const float wy = j ? fy : 1.0f - fy;
            for (int i = 0; i < 2; ++i) {
                const float wx = i ? fx : 1.0f - fx;
                result += wx * wy * wz * volume.densityAt(x0 + i, y0 + j, z0 + k);
            }
        }
    }
    return result;
}

}  // namespace tsr
