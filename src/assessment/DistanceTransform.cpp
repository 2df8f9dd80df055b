/*
 * Turns a voxel mask into distances by working on squared distances one axis after another: two
 * sweeps settle x, then y and z each run the parabola envelope over the squares the earlier axes
 * left in the same buffer. The square root comes last, since the envelope adds squared offsets to
 * its input. When ids are wanted, the winner's linear voxel index travels with the value through
 * the passes. Infinity and kNone together mark a line in which no set voxel has been met yet.
 */
#include "assessment/DistanceTransform.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "assessment/Parallel.h"

namespace tsr::assessment {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Lines transformed together along the strided axes: one cache line of floats per gathered row.
constexpr int kGroup = 16;

// Scratch of one thread for the 1-D transforms.
struct LineScratch {
    std::vector<float> f, d, z, inv;  // inv[k] = 1 / (2 s^2 k)
    std::vector<int> v;
    std::vector<std::uint32_t> id, outId;
    // Each of the kGroup lines gets a contiguous run of n entries. v and z serve one line at a
    // time, and z has one entry more for the sentinel that closes the last interval.
    void resize(int n) {
        f.resize(std::size_t(n) * kGroup);
        d.resize(std::size_t(n) * kGroup);
        id.resize(std::size_t(n) * kGroup);
        outId.resize(std::size_t(n) * kGroup);
        v.resize(std::size_t(n));
        z.resize(std::size_t(n) + 1);
    }
    // Tabulates the divisor of the parabola crossing by sample gap, so the envelope multiplies
    // where it would divide. Entry 0 is a filler: the gap q - p is at least 1.
    void reciprocals(int n, float s) {
        inv.assign(std::size_t(n), 0.0f);
        for (int k = 1; k < n; ++k) inv[std::size_t(k)] = 1.0f / (2.0f * s * s * float(k));
    }
};

// Squared distance along one line: lower envelope of the parabolas (p - q)^2 s^2 + f(q) over the
// finite samples q (Felzenszwalb and Huttenlocher), carrying the id of the winning sample.
void envelope1d(const float* f, const std::uint32_t* id, int n, float s, const float* inv, float* d,
                std::uint32_t* outId, bool withIds, int* v, float* z) {
    const float s2 = s * s;
    int k = -1;
    for (int q = 0; q < n; ++q) {
        if (f[q] == kInf) continue;
        const float hq = f[q] + s2 * float(q) * float(q);
        float cross = -kInf;
        while (k >= 0) {
            const int p = v[k];
            // The crossing comes out in sample units. With s = 1 and zero-valued samples at 0 and
            // 4 it is (16 - 0) / 8 = 2.
            cross = (hq - (f[p] + s2 * float(p) * float(p))) * inv[q - p];
            // A crossing at or left of z[k] means parabola k is lowest nowhere, so it is dropped.
            // z[0] is minus infinity, hence a finite crossing stops at the first parabola.
            if (cross > z[k]) break;
            --k;
        }
        if (k < 0) {
            k = 0;
            v[0] = q;
            z[0] = -kInf;
        } else {
            ++k;
            v[k] = q;
            z[k] = cross;
        }
        z[k + 1] = kInf;
    }
    if (k < 0) {
        for (int p = 0; p < n; ++p) d[p] = kInf;
        if (withIds)
            for (int p = 0; p < n; ++p) outId[p] = kNone;
        return;
    }
    // Positions and intervals both ascend, so k only moves forward and the fill stays linear in n;
    // the infinite z after the last parabola stops it. A position exactly on a crossing stays with
    // the lower sample.
    k = 0;
    for (int p = 0; p < n; ++p) {
        while (z[k + 1] < float(p)) ++k;
        const int q = v[k];
        const float dp = float(p - q) * s;
        d[p] = dp * dp + f[q];
        if (withIds) outId[p] = id[q];
    }
}

// Along x the input is binary: the nearest set sample from two sweeps is exact.
void passX(const Grid& g, std::span<const std::uint8_t> mask, float* dist, std::uint32_t* near, int threads) {
    // A line number equals y + ny*z, so line * nx is the linear index of its first voxel.
    const std::size_t lines = std::size_t(g.ny) * std::size_t(g.nz);
    parallelChunks(lines, threads, [&](std::size_t b, std::size_t e) {
        std::vector<int> nearestX(std::size_t(g.nx));
        for (std::size_t line = b; line < e; ++line) {
            const std::size_t base = line * std::size_t(g.nx);
            const std::uint8_t* m = mask.data() + base;
            int last = -1;
            for (int x = 0; x < g.nx; ++x) {
                if (m[x]) last = x;
                nearestX[std::size_t(x)] = last;
            }
            last = -1;
            for (int x = g.nx - 1; x >= 0; --x) {
                if (m[x]) last = x;
                const int left = nearestX[std::size_t(x)];
                int best = left;
                // A tie goes to the left sample: with samples at 0 and 4, x = 2 finds 2 < 2 false
                // and keeps 0.
                if (last >= 0 && (left < 0 || last - x < x - left)) best = last;
                float* out = dist + base + std::size_t(x);
                if (best < 0) {
                    *out = kInf;
                    if (near) near[base + std::size_t(x)] = kNone;
                } else {
                    const float dx = float(x - best) * g.sx;
                    *out = dx * dx;
                    if (near) near[base + std::size_t(x)] = std::uint32_t(base + std::size_t(best));
                }
            }
        }
    });
}

// One strided axis: lines of n samples `stride` apart; `rows` groups of `width` adjacent lines
// (adjacent in x) starting at rowBase(r).
template <class RowBase>
void passStrided(float* dist, std::uint32_t* near, int n, std::size_t stride, float s, std::size_t rows,
                 int width, RowBase rowBase, int threads) {
    // Rounded up, so a width of 40 gives groups of 16, 16 and 8. Jobs share no voxel, which lets
    // threads write back in place.
    const std::size_t groupsPerRow = std::size_t((width + kGroup - 1) / kGroup);
    parallelChunks(rows * groupsPerRow, threads, [&](std::size_t b, std::size_t e) {
        LineScratch sc;
        sc.resize(n);
        sc.reciprocals(n, s);
        const bool ids = near != nullptr;
        for (std::size_t job = b; job < e; ++job) {
            const std::size_t r = job / groupsPerRow;
            const int x0 = int(job % groupsPerRow) * kGroup;
            const int w = std::min(kGroup, width - x0);
            const std::size_t base = rowBase(r) + std::size_t(x0);
            for (int i = 0; i < n; ++i) {
                const std::size_t at = base + std::size_t(i) * stride;
                // Gathering transposes the group: the volume is read along x, while envelope1d
                // gets each line contiguous.
                for (int l = 0; l < w; ++l) sc.f[std::size_t(l) * n + i] = dist[at + l];
                if (ids)
                    for (int l = 0; l < w; ++l) sc.id[std::size_t(l) * n + i] = near[at + l];
            }
            for (int l = 0; l < w; ++l) {
                const std::size_t o = std::size_t(l) * n;
                envelope1d(sc.f.data() + o, sc.id.data() + o, n, s, sc.inv.data(), sc.d.data() + o,
                           sc.outId.data() + o, ids, sc.v.data(), sc.z.data());
            }
            for (int i = 0; i < n; ++i) {
                const std::size_t at = base + std::size_t(i) * stride;
                for (int l = 0; l < w; ++l) dist[at + l] = sc.d[std::size_t(l) * n + i];
                if (ids)
                    for (int l = 0; l < w; ++l) near[at + l] = sc.outId[std::size_t(l) * n + i];
            }
        }
    });
}

}  // namespace

std::vector<float> distanceToMask(const Grid& g, std::span<const std::uint8_t> mask, int threads,
                                  std::vector<std::uint32_t>* nearest) {
    if (g.nx <= 0 || g.ny <= 0 || g.nz <= 0) throw std::invalid_argument("distanceToMask: empty grid");
    const std::size_t count = std::size_t(g.nx) * std::size_t(g.ny) * std::size_t(g.nz);
    if (mask.size() != count)
        throw std::invalid_argument("distanceToMask: mask size does not match the grid");
    // Indices go up to count - 1, so this limit keeps them below kNone.
    if (count > std::size_t(kNone)) throw std::invalid_argument("distanceToMask: grid too large");
    std::vector<float> dist(count);
    std::uint32_t* near = nullptr;
    if (nearest) {
        nearest->assign(count, kNone);
        near = nearest->data();
    }
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    passX(g, mask, dist.data(), near, threads);
    // An axis with a single sample would return its input, so its pass is skipped.
    if (g.ny > 1)
        passStrided(
            dist.data(), near, g.ny, nx, g.sy, std::size_t(g.nz), g.nx,
            [slice](std::size_t z) { return z * slice; }, threads);
    if (g.nz > 1)
        passStrided(
            dist.data(), near, g.nz, slice, g.sz, std::size_t(g.ny), g.nx,
            [nx](std::size_t y) { return y * nx; }, threads);
    parallelChunks(count, threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) dist[i] = std::sqrt(dist[i]);
    });
    return dist;
}

}  // namespace tsr::assessment
