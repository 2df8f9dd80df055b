#include "drilling/BoneRemoval.h"

#include "drilling/SurgerySession.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <algorithm>

namespace tsr {

void RemovalBatch::add(VolumeData& volume, std::int32_t count, double dtc) {
    total += count;
    drillingTime += dtc;
    if (drillingTime > 1.0) {
        volume.batchRing.push(total);
        total = 0;
        drillingTime = 0.0;
    }
}

int carve(VolumeData& volume, const Vector3& p, float amount) {
    const int dims[3] = {volume.dimX(), volume.dimY(), volume.dimZ()};
    int centre[3];
    for (int axis = 0; axis < 3; ++axis) {
        // trunc(f) lies in [-4, dim + 4] exactly when f lies in (-5, dim + 5); a non-finite
        // coordinate fails the test too and is never converted.
        const double f = static_cast<double>(dims[axis]) * static_cast<double>(p[axis]);
        if (!(f > -5.0 && f < static_cast<double>(dims[axis]) + 5.0)) return 0;
        centre[axis] = static_cast<int>(f);
    }
    const int ix = centre[0], iy = centre[1], iz = centre[2];

    float* density = volume.density();
    const int* labels = volume.labels();
    if (!density || !labels) return 0;

    // Removal per (dx, dy): the Gaussian share does not depend on dz.
    const double mix = volume.mixWeight;
    double removal[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            removal[i][j] = static_cast<double>(amount) * (mix * volume.gaussWeights[i][j] + (1.0 - mix));

    int count = 0;
    for (int dz = -2; dz <= 1; ++dz) {
        const int z = iz + dz;
        for (int dy = -2; dy <= 1; ++dy) {
            const int y = iy + dy;
            for (int dx = -2; dx <= 1; ++dx) {
                const int x = ix + dx;
                // Outside voxels have density 0 and so are never recorded or written.
                if (!volume.contains(x, y, z)) continue;
                const std::size_t index = volume.indexOf(x, y, z);
                const float c = density[index];
                const double d = static_cast<double>(c) - removal[dx + 2][dy + 2];
                const float newValue = d > 0.0 ? static_cast<float>(d) : 0.0f;
                if (c - newValue > 0.001f) {
                    volume.voxelUndoRing.push(VoxelRecord{x, y, z, c});
                    ++count;
                }
                // Only bone is removed; other segments are recorded and counted but keep their density.
                if (labels[index] == 1) density[index] = newValue;
            }
        }
    }
    volume.growBox(ix - 2, iy - 2, iz - 2);
    volume.growBox(ix + 2, iy + 2, iz + 2);

    if (count > ParameterSettings::instance().warning_level) {
        const int segment = volume.labelAt(ix, iy, iz);
        if (segment > 1) SurgerySession::instance().raiseWarning(segment);
    }
    return count;
}

void undoLastBatch(VolumeData& volume) {
    if (volume.voxelUndoRing.empty()) return;
    const int n = std::clamp(volume.batchRing.pop(), 0, volume.voxelUndoRing.count());
    for (int i = 0; i < n; ++i) {
        const VoxelRecord record = volume.voxelUndoRing.pop();
        volume.setDensityAt(record.x, record.y, record.z, record.density);
        // The box excludes its end corner: grow past the voxel so that it is uploaded too.
        volume.growBox(record.x, record.y, record.z);
        volume.growBox(record.x + 1, record.y + 1, record.z + 1);
    }
    volume.commit();
}

float sampleDensity(const VolumeData& volume, const Vector3& q) {
    // Also rejects non-finite points.
    if (!insideUnitCubeHalfOpen(q)) return 0.0f;
    const float u = static_cast<float>(volume.dimX()) * q.x();
    const float v = static_cast<float>(volume.dimY()) * q.y();
    const float w = static_cast<float>(volume.dimZ()) * q.z();
    const int x0 = static_cast<int>(u), y0 = static_cast<int>(v), z0 = static_cast<int>(w);
    if (isSegmentHidden(volume.labelAt(x0, y0, z0))) return 0.0f;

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
