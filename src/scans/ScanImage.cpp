/*
 * Resamples a source scan and its segmentation onto the simulator's voxel grid. A Placement gives
 * that grid a position and axes in patient space, and indexMap folds both geometries into one
 * affine map from simulator voxels to continuous source indices. Densities are interpolated
 * linearly and stored as bytes, while labels take the nearest voxel and can fall back on the
 * density bytes, so the density volume has to be made first. parallelRange splits the work into
 * slabs along z, and the threads write to separate parts of the output. The two geometry checks
 * return an empty string when they find nothing to object to.
 */
#include "scans/ScanImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace tsr::scans {

namespace {

using Mat3 = std::array<double, 9>;

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec3 sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// direction * diag(spacing)
Mat3 indexToPhysical(const ScanImage& s) {
    // Matrices are stored row by row, so column c is the physical step taken when index c grows by
    // one; scaling the columns rather than the rows keeps that true for oblique scans.
    Mat3 m = s.direction;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[static_cast<size_t>(3 * r + c)] *= s.spacing[static_cast<size_t>(c)];
    return m;
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A singular matrix yields all zeros instead of a division by zero, which would send every
    // point to index 0; geometryFault applies the same limit to report such a scan.
    if (std::fabs(det) < 1e-12) return Mat3{0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double s = 1.0 / det;
    return {A * s, -(b * i - c * h) * s, (b * f - c * e) * s,
            B * s, (a * i - c * g) * s,  -(a * f - c * d) * s,
            C * s, -(a * h - b * g) * s, (a * e - b * d) * s};
}

// The continuous source index of the simulator voxel (x, y, z) is base + x * dx + y * dy + z * dz.
struct IndexMap {
    Vec3 base, dx, dy, dz;
};

// Composes grid index to physical to source index once, so that the voxel loops need only
// multiplications and additions. The base is the source index of grid voxel (0, 0, 0). Each step
// is a grid axis seen in source voxels: with parallel axes, a grid spacing of 0.1 over a source
// spacing of 0.5 moves 0.2 voxels.
IndexMap indexMap(const ScanImage& source, const Placement& at, const SimGrid& g) {
    const ScanImage grid = at.gridGeometry(g);
    const Mat3 toIndex = inverse(indexToPhysical(source));
    const Mat3 step = indexToPhysical(grid);
    IndexMap m;
    m.base = mul(toIndex, sub(grid.origin, source.origin));
    for (int c = 0; c < 3; ++c) {
        const Vec3 axis{step[static_cast<size_t>(c)], step[static_cast<size_t>(3 + c)],
                        step[static_cast<size_t>(6 + c)]};
        (c == 0 ? m.dx : c == 1 ? m.dy : m.dz) = mul(toIndex, axis);
    }
    return m;
}

uint8_t densityByte(double d) {
    // Rounds to the nearest of 256 levels: 0.45 * 255 = 114.75 becomes 115. A density below 1/510
    // becomes 0 and therefore counts as empty when labels are derived from the bytes.
    return static_cast<uint8_t>(std::lround(std::clamp(d, 0.0, 1.0) * 255.0));
}

}  // namespace

Vec3 ScanImage::physical(double i, double j, double k) const {
    const Vec3 p = mul(indexToPhysical(*this), Vec3{i, j, k});
    return {origin[0] + p[0], origin[1] + p[1], origin[2] + p[2]};
}

Vec3 ScanImage::centre() const {
    // Whole indices lie on voxel centres, so the middle of 4 voxels is index 1.5, not 2.
    return physical((size[0] - 1) * 0.5, (size[1] - 1) * 0.5, (size[2] - 1) * 0.5);
}

Vec3 Placement::toPatient(const SimGrid& g, const Vec3& sim) const {
    // Simulator coordinates start at the corner of the grid; subtracting half its extent puts the
    // middle of the grid on the placement's centre.
    const Vec3 r{sim[0] - 0.5 * g.nx * g.hx, sim[1] - 0.5 * g.ny * g.hy, sim[2] - 0.5 * g.nz * g.hz};
    // anterior is -P, superior +S, lateral is patient right (-L) for a right ear and left (+L) mirrored
    return {centre[0] + (left ? r[2] : -r[2]), centre[1] - r[0], centre[2] + r[1]};
}

ScanImage Placement::gridGeometry(const SimGrid& g) const {
    ScanImage s;
    s.size = {g.nx, g.ny, g.nz};
    s.spacing = {g.hx, g.hy, g.hz};
    // The origin of an image is the centre of its first voxel, hence half a spacing in from the
    // corner.
    s.origin = toPatient(g, {0.5 * g.hx, 0.5 * g.hy, 0.5 * g.hz});
    const double lateral = left ? 1.0 : -1.0;
    // The columns are the patient directions of the x, y and z axes: -P, +S and the lateral one.
    // They must agree with toPatient, which applies the same axes to points. For a left ear the
    // determinant is -1, so the grid is mirrored.
    s.direction = {0, 0, lateral, -1, 0, 0, 0, 1, 0};
    return s;
}

// Runs fn on consecutive half-open ranges that together cover 0 to count, and returns when all of
// them are done. fn is called from several threads at once, so it may write only to what belongs
// to its own range. A count of 0 still gives one call, with an empty range.
void parallelRange(int count, int threads, const std::function<void(int, int)>& fn) {
    threads = std::clamp(threads, 1, std::max(1, count));
    if (threads == 1) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(threads - 1));
    // Neighbouring slices share their bound, so nothing is skipped or done twice: 10 items on 3
    // threads split at 0, 3, 6 and 10. The product is formed as long before the division so that
    // it has more room where long is wider than int.
    const auto slice = [&](int t) { return static_cast<int>(static_cast<long>(count) * t / threads); };
    // t is captured by value because the loop changes it while the threads start; the other
    // captures stay alive until the joins below.
    for (int t = 1; t < threads; ++t) pool.emplace_back([&, t] { fn(slice(t), slice(t + 1)); });
    fn(0, slice(1));
    for (std::thread& th : pool) th.join();
}

std::vector<std::uint8_t> resampleDensity(const ScanImage& ct, const Placement& at, const SimGrid& g,
                                          const HuMap& map, int threads, const Progress& progress) {
    // Zero is the final value for the border and for voxels outside the scan, which the loops
    // below skip.
    std::vector<std::uint8_t> out(g.count(), 0);
    const IndexMap m = indexMap(ct, at, g);
    const int sx = ct.size[0], sy = ct.size[1], sz = ct.size[2];
    const std::size_t plane = static_cast<std::size_t>(sx) * static_cast<std::size_t>(sy);
    // a table of the map at 1/4 HU from -2048 HU to 4095 HU; beyond it the map's own value
    constexpr double kLow = -2048.0, kHigh = 4095.0, kStep = 0.25;
    // The spare entries keep the lookup in bounds at the top: the largest index used is 24571,
    // while the table holds 24574 entries.
    std::vector<float> table(static_cast<size_t>((kHigh - kLow) / kStep) + 2);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(map.density(kLow + i * kStep));
    const auto densityOf = [&](double hu) {
        // The negated test also sends a NaN to the map itself, as it must not be turned into a
        // table index.
        if (!(hu >= kLow && hu < kHigh)) return map.density(hu);
        // Truncation picks the table step at or below the value: 300.1 HU gives (300.1 + 2048) /
        // 0.25 = 9392.4, so entry 9392, which holds the density of 300 HU.
        return static_cast<double>(table[static_cast<size_t>((hu - kLow) / kStep)]);
    };
    std::atomic<int> done{0};
    parallelRange(g.nz, threads, [&](int z0, int z1) {
        for (int z = z0; z < z1; ++z) {
            const bool border = z < kBorderVoxels || z >= g.nz - kBorderVoxels;
            for (int y = kBorderVoxels; y < g.ny - kBorderVoxels && !border; ++y) {
                for (int x = kBorderVoxels; x < g.nx - kBorderVoxels; ++x) {
                    double c[3];
                    for (int a = 0; a < 3; ++a)
                        c[a] = m.base[static_cast<size_t>(a)] + x * m.dx[static_cast<size_t>(a)] +
                               y * m.dy[static_cast<size_t>(a)] + z * m.dz[static_cast<size_t>(a)];
                    // beyond half a voxel outside the scan is air; the outer half voxel repeats the edge
                    // (written so that a NaN index, from a damaged geometry, is outside too)
                    if (!(c[0] >= -0.5 && c[1] >= -0.5 && c[2] >= -0.5 && c[0] <= sx - 0.5 &&
                          c[1] <= sy - 0.5 && c[2] <= sz - 0.5))
                        continue;
                    int i0[3], i1[3];
                    double f[3];
                    const int n[3] = {sx, sy, sz};
                    for (int a = 0; a < 3; ++a) {
                        // Clamping makes the accepted outer half voxel repeat the edge: an index
                        // of -0.3 becomes 0.
                        const double v = std::clamp(c[a], 0.0, static_cast<double>(n[a] - 1));
                        i0[a] = std::min(static_cast<int>(v), n[a] - 1);
                        // At the last voxel both neighbours are the same one, so the interpolation
                        // never reads past the volume, even along an axis with a single voxel.
                        i1[a] = std::min(i0[a] + 1, n[a] - 1);
                        f[a] = v - i0[a];
                    }
                    const auto at3 = [&](int i, int j, int k) {
                        return static_cast<double>(
                            ct.voxels[static_cast<size_t>(i) +
                                      static_cast<size_t>(j) * static_cast<size_t>(sx) +
                                      static_cast<size_t>(k) * plane]);
                    };
                    // Trilinear interpolation: four blends along x, then two along y and one along
                    // z. The digits in the names c00 to c11 are the y and z neighbours.
                    const double c00 =
                        at3(i0[0], i0[1], i0[2]) * (1 - f[0]) + at3(i1[0], i0[1], i0[2]) * f[0];
                    const double c10 =
                        at3(i0[0], i1[1], i0[2]) * (1 - f[0]) + at3(i1[0], i1[1], i0[2]) * f[0];
                    const double c01 =
                        at3(i0[0], i0[1], i1[2]) * (1 - f[0]) + at3(i1[0], i0[1], i1[2]) * f[0];
                    const double c11 =
                        at3(i0[0], i1[1], i1[2]) * (1 - f[0]) + at3(i1[0], i1[1], i1[2]) * f[0];
                    const double hu =
                        (c00 * (1 - f[1]) + c10 * f[1]) * (1 - f[2]) + (c01 * (1 - f[1]) + c11 * f[1]) * f[2];
                    out[static_cast<size_t>(x) +
                        static_cast<size_t>(g.nx) * (y + static_cast<size_t>(g.ny) * z)] =
                        densityByte(densityOf(hu));
                }
            }
            const int finished = ++done;
            // The counter covers the slices finished by all threads, but only the range starting
            // at 0 reports, and that one runs on the calling thread, so the callback needs no
            // locking. The last value reported can be below 1, as other threads may still be
            // working.
            if (progress && z0 == 0) progress(static_cast<double>(finished) / g.nz);
        }
    });
    return out;
}

std::vector<std::uint8_t> labelsFromDensity(const std::vector<std::uint8_t>& density) {
    std::vector<std::uint8_t> out(density.size());
    for (size_t i = 0; i < density.size(); ++i)
        out[i] = density[i] > 0 ? static_cast<uint8_t>(kLabelBone) : static_cast<uint8_t>(kLabelEmpty);
    return out;
}

// Takes the nearest source voxel, because averaging two label values would produce a third,
// unrelated one. density must be on the same grid g, since it is read with the output's own index.
// Border voxels keep label 0.
std::vector<std::uint8_t> resampleLabels(const ScanImage& labels, const LabelMap& map, const Placement& at,
                                         const SimGrid& g, const std::vector<std::uint8_t>& density,
                                         int threads) {
    std::vector<std::uint8_t> out(g.count(), 0);
    const IndexMap m = indexMap(labels, at, g);
    const int sx = labels.size[0], sy = labels.size[1], sz = labels.size[2];
    const auto byRule = [&](Unmapped rule, size_t v) -> uint8_t {
        switch (rule) {
            case Unmapped::Bone:
                return kLabelBone;
            case Unmapped::Empty:
                return kLabelEmpty;
            case Unmapped::ByDensity:
                break;
        }
        return density[v] > 0 ? kLabelBone : kLabelEmpty;
    };
    parallelRange(g.nz, threads, [&](int z0, int z1) {
        for (int z = std::max(z0, kBorderVoxels); z < std::min(z1, g.nz - kBorderVoxels); ++z)
            for (int y = kBorderVoxels; y < g.ny - kBorderVoxels; ++y)
                for (int x = kBorderVoxels; x < g.nx - kBorderVoxels; ++x) {
                    const size_t v = static_cast<size_t>(x) +
                                     static_cast<size_t>(g.nx) * (y + static_cast<size_t>(g.ny) * z);
                    long idx[3];
                    bool inside = true;
                    for (int a = 0; a < 3; ++a) {
                        const double c = m.base[static_cast<size_t>(a)] + x * m.dx[static_cast<size_t>(a)] +
                                         y * m.dy[static_cast<size_t>(a)] + z * m.dz[static_cast<size_t>(a)];
                        idx[a] = std::lround(c);
                        const int n = a == 0 ? sx : a == 1 ? sy : sz;
                        // The bounds are strict because lround rounds halves away from zero: -0.5
                        // would become -1 and n - 0.5 would become n. A NaN fails the test as
                        // well.
                        if (!(c > -0.5 && c < n - 0.5)) inside = false;
                    }
                    if (!inside) {
                        // Outside the segmentation the density decides, whatever rule the map sets
                        // for unmapped values; a segmentation covering part of the scan thus
                        // leaves the bone around it in place.
                        out[v] = byRule(Unmapped::ByDensity, v);
                        continue;
                    }
                    idx[0] = std::clamp<long>(idx[0], 0, sx - 1);
                    idx[1] = std::clamp<long>(idx[1], 0, sy - 1);
                    idx[2] = std::clamp<long>(idx[2], 0, sz - 1);
                    const float value =
                        labels.voxels[static_cast<size_t>(idx[0]) +
                                      static_cast<size_t>(sx) *
                                          (static_cast<size_t>(idx[1]) +
                                           static_cast<size_t>(sy) * static_cast<size_t>(idx[2]))];
                    // Voxels are stored as floats, so the value is rounded to the integer key:
                    // 2.9999 finds the entry for 3.
                    const auto found = map.values.find(std::llround(value));
                    out[v] = found != map.values.end() ? static_cast<uint8_t>(found->second)
                                                       : byRule(map.unmapped, v);
                }
    });
    return out;
}

std::string geometryFault(const ScanImage& scan) {
    for (double h : scan.spacing)
        if (!(h > 0) || !std::isfinite(h)) return "the voxel spacing is not positive";
    for (double v : scan.origin)
        if (!std::isfinite(v)) return "the image position is not a number";
    for (double v : scan.direction)
        if (!std::isfinite(v)) return "the orientation is not a number";
    const Mat3 m = indexToPhysical(scan);
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // Tested after scaling by the spacing, on the same matrix that indexMap inverts; the negated
    // form also refuses a NaN determinant.
    if (!(std::fabs(det) > 1e-12)) return "its axes do not span a volume";
    return {};
}

std::string geometryMismatch(const ScanImage& ct, const ScanImage& labels) {
    for (int a = 0; a < 3; ++a) {
        const double s = ct.spacing[static_cast<size_t>(a)], t = labels.spacing[static_cast<size_t>(a)];
        // The tolerance is relative, one part in a thousand: 0.5 and 0.5004 agree, 0.5 and 0.501
        // do not.
        if (std::fabs(s - t) > 1e-3 * std::max(s, t)) return "its voxel spacing differs from the CT's";
    }
    for (size_t i = 0; i < 9; ++i)
        if (std::fabs(ct.direction[i] - labels.direction[i]) > 1e-3)
            return "its orientation differs from the CT's";
    // The first label voxel expressed in CT indices; with spacing and orientation already matched,
    // this offset alone decides whether the two grids coincide.
    const Vec3 o = mul(inverse(indexToPhysical(ct)), sub(labels.origin, ct.origin));
    for (int a = 0; a < 3; ++a) {
        const double v = o[static_cast<size_t>(a)];
        const long r = std::lround(v);
        // The labels may cover just a part of the CT, but the offset must be nearly whole: 12.04
        // passes as 12, 12.3 does not.
        if (std::fabs(v - r) > 0.1) return "its voxels do not lie on the CT's voxels";
        // With an offset of 12, 90 label voxels would end at 102 and be refused in a CT of 100.
        if (r < 0 || r + labels.size[static_cast<size_t>(a)] > ct.size[static_cast<size_t>(a)])
            return "it reaches beyond the CT";
    }
    return {};
}

}  // namespace tsr::scans
