/*
 * Precomputes, for each voxel, the distance to the nearest assessed structure and which structure
 * that is, then answers queries for a bur position from those tables. Building masks the assessed
 * labels, runs the distance transform once and packs the result into 16-bit hundredths of a
 * millimetre and 8-bit structure indices. A query takes the structure from the nearest voxel but
 * interpolates the distance, then subtracts the bur radius and picks a band. Readings stay at
 * their defaults when the field is empty or nothing is in reach.
 */
#include "assessment/Proximity.h"

#include "assessment/Assessment.h"
#include "assessment/DistanceTransform.h"
#include "assessment/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tsr::assessment {

namespace {

// The largest 16-bit value is reserved for a distance that is unknown or too large to store, and
// reads back as infinity.
constexpr std::uint16_t kFar = 0xffff;
constexpr std::uint8_t kNone = 0xff;
constexpr float kSafeMm = 2.0f, kDangerMm = 1.0f;

// label id -> index into assessedStructures(), kNone for every other label
std::array<std::uint8_t, 256> criticalIndex() {
    std::array<std::uint8_t, 256> index;
    index.fill(kNone);
    const std::vector<StructureInfo>& list = assessedStructures();
    for (std::size_t i = 0; i < list.size(); ++i)
        index[static_cast<std::size_t>(list[i].label)] = static_cast<std::uint8_t>(i);
    return index;
}

}  // namespace

// Both limits belong to Near: exactly 2 mm and exactly 1 mm fall there. NaN fails both comparisons
// and ends as Danger.
ProximityBand bandOf(float surfaceMm) {
    if (surfaceMm > kSafeMm) return ProximityBand::Safe;
    if (surfaceMm >= kDangerMm) return ProximityBand::Near;
    return ProximityBand::Danger;
}

ProximityField ProximityField::build(int nx, int ny, int nz, float sx, float sy, float sz, const int* labels,
                                     int threads) {
    ProximityField f;
    if (nx <= 0 || ny <= 0 || nz <= 0 || !labels) return f;
    const std::size_t count =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    if (count >= std::numeric_limits<std::uint32_t>::max()) return f;  // nearest indices are 32-bit
    const std::array<std::uint8_t, 256> index = criticalIndex();
    auto critical = [&](std::size_t i) {
        // Labels outside 0 to 255 count as not critical, which keeps the table lookup in bounds.
        const int l = labels[i];
        return l >= 0 && l < 256 ? index[static_cast<std::size_t>(l)] : kNone;
    };
    std::vector<std::uint8_t> mask(count);
    parallelChunks(count, threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) mask[i] = critical(i) != kNone;
    });
    std::vector<std::uint32_t> nearest;
    const std::vector<float> distance = distanceToMask(Grid{nx, ny, nz, sx, sy, sz}, mask, threads, &nearest);
    // Releases the mask before the two result arrays are allocated, which lowers peak memory on
    // large volumes.
    mask = {};
    f.nx_ = nx;
    f.ny_ = ny;
    f.nz_ = nz;
    f.sx_ = sx;
    f.sy_ = sy;
    f.sz_ = sz;
    f.centiMm_.resize(count);
    f.structure_.resize(count);
    parallelChunks(count, threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const float d = distance[i] * 100.0f;
            const bool found = nearest[i] < count && std::isfinite(d);
            // 1.234 mm is stored as 123, and about 655.34 mm is the largest distance that fits.
            // Beyond it the distance becomes kFar, though the structure index is still kept.
            f.centiMm_[i] = found && d < kFar ? static_cast<std::uint16_t>(std::lround(d)) : kFar;
            f.structure_[i] = found ? critical(nearest[i]) : kNone;
        }
    });
    return f;
}

float ProximityField::distanceAt(int x, int y, int z) const {
    const std::size_t i =
        static_cast<std::size_t>(x) +
        static_cast<std::size_t>(nx_) *
            (static_cast<std::size_t>(y) + static_cast<std::size_t>(ny_) * static_cast<std::size_t>(z));
    const std::uint16_t v = centiMm_[i];
    return v == kFar ? std::numeric_limits<float>::infinity() : static_cast<float>(v) * 0.01f;
}

ProximityReading ProximityField::atMm(const Vector3& p, float burRadiusMm) const {
    ProximityReading r;
    if (empty() || !std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return r;
    // outside the volume the point on its border stands in, plus the way to it
    const float u = std::clamp(p.x() / sx_, 0.0f, static_cast<float>(nx_ - 1));
    const float v = std::clamp(p.y() / sy_, 0.0f, static_cast<float>(ny_ - 1));
    const float w = std::clamp(p.z() / sz_, 0.0f, static_cast<float>(nz_ - 1));
    const float outside = std::hypot(p.x() - u * sx_, p.y() - v * sy_, p.z() - w * sz_);
    const int xn = static_cast<int>(std::lround(u)), yn = static_cast<int>(std::lround(v)),
              zn = static_cast<int>(std::lround(w));
    const std::uint8_t s = structure_[static_cast<std::size_t>(xn) +
                                      static_cast<std::size_t>(nx_) *
                                          (static_cast<std::size_t>(yn) +
                                           static_cast<std::size_t>(ny_) * static_cast<std::size_t>(zn))];
    if (s == kNone) return r;
    // trilinear between voxel centres: the read-out moves smoothly with the bur
    const int x0 = std::min(static_cast<int>(u), std::max(nx_ - 2, 0)),
              y0 = std::min(static_cast<int>(v), std::max(ny_ - 2, 0)),
              z0 = std::min(static_cast<int>(w), std::max(nz_ - 2, 0));
    // On an axis with one voxel both corners are index 0. On the last voxel the lower corner is
    // one step back with a fraction of 1, so reads stay inside the volume.
    const int x1 = std::min(x0 + 1, nx_ - 1), y1 = std::min(y0 + 1, ny_ - 1), z1 = std::min(z0 + 1, nz_ - 1);
    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0),
                fz = w - static_cast<float>(z0);
    float d = 0.0f;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const float weight = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy) * (k ? fz : 1.0f - fz);
                // Corners of zero weight are skipped because zero times an infinite distance would
                // be NaN and spoil the sum.
                if (weight > 0.0f) d += weight * distanceAt(i ? x1 : x0, j ? y1 : y0, k ? z1 : z0);
            }
    // One corner stored as kFar makes the whole sum infinite; the nearest voxel may still hold a
    // usable distance.
    if (!std::isfinite(d)) d = distanceAt(xn, yn, zn);
    if (!std::isfinite(d)) return r;
    r.valid = true;
    const StructureInfo& info = assessedStructures()[s];
    r.label = info.label;
    r.name = info.name;
    // The way to the border is added to the border's distance, so outside the volume this is an
    // upper estimate of the distance.
    r.centreMm = d + outside;
    // A centre at 3.5 mm with a 2 mm bur radius leaves 1.5 mm, which is Near. Overlap reads as 0,
    // and a negative radius counts as 0.
    r.surfaceMm = std::max(0.0f, r.centreMm - std::max(0.0f, burRadiusMm));
    r.band = bandOf(r.surfaceMm);
    return r;
}

ProximityReading ProximityField::atVolumeFrame(const Vector3& q, float burRadiusUnits) const {
    // the volume frame's unit spans the whole volume along each axis (voxel i sits at i / n)
    const Vector3 mm(q.x() * static_cast<float>(nx_) * sx_, q.y() * static_cast<float>(ny_) * sy_,
                     q.z() * static_cast<float>(nz_) * sz_);
    // The radius is a single number, so it is scaled by the x extent alone, while the position
    // uses each axis's own extent.
    return atMm(mm, burRadiusUnits * static_cast<float>(nx_) * sx_);
}

}  // namespace tsr::assessment
