#include "assessment/Anatomy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "assessment/Parallel.h"

namespace tsr::assessment {
namespace {

constexpr int kBone = 1, kDura = 2, kDrum = 3, kSinus = 5, kStapes = 6, kMalleus = 7, kIncus = 8,
              kInnerEar = 14;

// What "enclosed" means for the canal: bone on both sides along x and along y within this reach.
constexpr float kEnclosedReachMm = 12.0f;
// The lumen starts this deep inside the canal's opening, so drilling the cortex round the rim is no
// breach of the canal wall.
constexpr float kLumenDepthMm = 1.5f;
// The antrum is the largest air space that holds a ball of this radius (tried from the largest).
constexpr float kAntrumBalls[] = {3.5f, 3.0f, 2.5f, 2.0f};
constexpr double kMinAntrumMm3 = 20.0;
constexpr float kMiddleEarReachMm = 3.0f;  // air this close to the drum or an ossicle is the middle ear
constexpr double kDrumSealMm = 3.0,
                 kDrumSealHalfMm = 0.6;  // the disc reaches past the drum's rim, 1.2 mm thick
constexpr float kAntrumRimMm = 1.5f;     // the antrum reaches this far past the largest balls it holds
constexpr float kTegmenBoneMm = 4.0f;    // the roof's bone between the dura and the air below
constexpr float kSinoduralMm = 2.0f;
constexpr float kLateralCanalMm = 3.5f;  // inner ear this close to its point nearest the antrum
constexpr float kCortexMm = 2.5f, kCanalWallMm = 1.0f, kAntrumWallMm = 1.0f, kCellWallMm = 0.6f,
                kCapsuleMm = 1.5f;

struct Index {
    std::size_t nx, ny, nz;
    explicit Index(const Grid& g) : nx(std::size_t(g.nx)), ny(std::size_t(g.ny)), nz(std::size_t(g.nz)) {}
    std::size_t operator()(std::size_t x, std::size_t y, std::size_t z) const {
        return x + nx * (y + ny * z);
    }
    void coords(std::size_t i, int& x, int& y, int& z) const {
        x = int(i % nx);
        y = int(i / nx % ny);
        z = int(i / (nx * ny));
    }
};

template <class Pred>
Box boundsOf(const Grid& g, Pred pred, int threads) {
    Box all;
    all.lo[0] = g.nx, all.lo[1] = g.ny, all.lo[2] = g.nz;
    std::mutex m;
    const Index at(g);
    parallelChunks(std::size_t(g.nz), threads, [&](std::size_t b, std::size_t e) {
        Box part = all;
        for (std::size_t z = b; z < e; ++z)
            for (std::size_t y = 0; y < at.ny; ++y) {
                const std::size_t row = at(0, y, z);
                for (std::size_t x = 0; x < at.nx; ++x)
                    if (pred(row + x)) {
                        const int p[3] = {int(x), int(y), int(z)};
                        for (int a = 0; a < 3; ++a) {
                            part.lo[a] = std::min(part.lo[a], p[a]);
                            part.hi[a] = std::max(part.hi[a], p[a] + 1);
                        }
                    }
            }
        std::lock_guard lock(m);
        for (int a = 0; a < 3; ++a) {
            all.lo[a] = std::min(all.lo[a], part.lo[a]);
            all.hi[a] = std::max(all.hi[a], part.hi[a]);
        }
    });
    return all;
}

// Calls fn(global, local) for every voxel of the box, z slices spread over the threads.
template <class Fn>
void forBox(const Grid& g, const Box& box, int threads, Fn fn) {
    if (box.empty()) return;
    const Index at(g);
    const std::size_t bx = std::size_t(box.size(0)), by = std::size_t(box.size(1));
    parallelChunks(std::size_t(box.size(2)), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t z = b; z < e; ++z)
            for (std::size_t y = 0; y < by; ++y) {
                const std::size_t g0 =
                    at(std::size_t(box.lo[0]), y + std::size_t(box.lo[1]), z + std::size_t(box.lo[2]));
                const std::size_t l0 = (z * by + y) * bx;
                for (std::size_t x = 0; x < bx; ++x) fn(g0 + x, l0 + x);
            }
    });
}

// 6-connected flood fill over voxels whose mark equals `from`, setting them to `to`, a run along x at a
// time; returns the count.
std::size_t flood(const Grid& g, std::vector<std::uint8_t>& mark, std::size_t seed, std::uint8_t from,
                  std::uint8_t to, std::vector<std::uint32_t>& stack) {
    if (mark[seed] != from) return 0;
    const Index at(g);
    const std::size_t nx = at.nx, slice = at.nx * at.ny;
    std::size_t n = 0;
    stack.clear();
    stack.push_back(std::uint32_t(seed));
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        if (mark[i] != from) continue;
        int x, y, z;
        at.coords(i, x, y, z);
        const std::size_t row = i - std::size_t(x);
        std::size_t l = std::size_t(x), r = std::size_t(x);
        while (l > 0 && mark[row + l - 1] == from) --l;
        while (r + 1 < nx && mark[row + r + 1] == from) ++r;
        for (std::size_t k = l; k <= r; ++k) mark[row + k] = to;
        n += r - l + 1;
        const auto seeds = [&](bool inside, std::size_t other) {
            if (!inside) return;
            for (std::size_t k = l; k <= r; ++k)
                if (mark[other + k] == from && (k == l || mark[other + k - 1] != from))
                    stack.push_back(std::uint32_t(other + k));
        };
        seeds(y > 0, row - nx);
        seeds(y + 1 < g.ny, row + nx);
        seeds(z > 0, row - slice);
        seeds(z + 1 < g.nz, row + slice);
    }
    return n;
}

// Keeps the largest 6-connected component of the voxels marked 1 inside the box (marked 3 afterwards;
// the others 2).
std::size_t keepLargest(const Grid& g, std::vector<std::uint8_t>& mark, const Box& box) {
    std::vector<std::uint32_t> stack;
    std::size_t best = 0, bestSeed = 0;
    forBox(g, box, 1, [&](std::size_t i, std::size_t) {
        if (mark[i] != 1) return;
        const std::size_t n = flood(g, mark, i, 1, 2, stack);
        if (n > best) best = n, bestSeed = i;
    });
    if (best > 0) flood(g, mark, bestSeed, 2, 3, stack);
    return best;
}

// The eigenvector of the smallest eigenvalue of a symmetric 3x3 matrix (Jacobi rotations).
std::array<double, 3> smallestAxis(double a[3][3]) {
    double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int sweep = 0; sweep < 50; ++sweep)
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-12) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq, a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk, a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq, v[k][q] = s * vkp + c * vkq;
                }
            }
    int m = 0;
    for (int k = 1; k < 3; ++k)
        if (a[k][k] < a[m][m]) m = k;
    return {v[0][m], v[1][m], v[2][m]};
}

// Clears the air marks on a disc in the drum's best-fit plane reaching past its rim.
bool sealDrum(const Dataset& ds, std::vector<std::uint8_t>& mark, int threads) {
    const Grid& g = ds.grid;
    const Index at(g);
    const auto drum = [&](std::size_t i) { return ds.labels[i] == kDrum; };
    const Box box = boundsOf(g, drum, threads);
    if (box.empty()) return false;
    double c[3] = {0, 0, 0}, cov[3][3] = {};
    std::size_t count = 0;
    const auto mm = [&](std::size_t i, double p[3]) {
        int x, y, z;
        at.coords(i, x, y, z);
        p[0] = (x + 0.5) * g.sx, p[1] = (y + 0.5) * g.sy, p[2] = (z + 0.5) * g.sz;
    };
    forBox(g, box, 1, [&](std::size_t i, std::size_t) {
        if (!drum(i)) return;
        double p[3];
        mm(i, p);
        for (int a = 0; a < 3; ++a) c[a] += p[a];
        ++count;
    });
    for (double& v : c) v /= double(count);
    double radius = 0;
    forBox(g, box, 1, [&](std::size_t i, std::size_t) {
        if (!drum(i)) return;
        double p[3];
        mm(i, p);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) cov[a][b] += (p[a] - c[a]) * (p[b] - c[b]);
        radius = std::max(radius, std::sqrt((p[0] - c[0]) * (p[0] - c[0]) + (p[1] - c[1]) * (p[1] - c[1]) +
                                            (p[2] - c[2]) * (p[2] - c[2])));
    });
    const std::array<double, 3> normal = smallestAxis(cov);
    const double reach = radius + kDrumSealMm;
    forBox(g, box.grown(g, float(kDrumSealMm) + 0.5f), threads, [&](std::size_t i, std::size_t) {
        if (!mark[i]) return;
        double p[3];
        mm(i, p);
        const double d[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
        const double across = d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2];
        const double along =
            std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - across * across));
        if (std::fabs(across) <= kDrumSealHalfMm && along <= reach) mark[i] = 0;
    });
    return true;
}

// The enclosed air voxels through which the air runs along x, y and z are long enough for a ball of
// radius r centred there; returns their bounds (mark is scratch).
Box ballCandidates(const Grid& g, const std::uint8_t* flags, float r, std::vector<std::uint8_t>& mark,
                   int threads) {
    const Index at(g);
    const std::size_t nx = at.nx;
    const int need[3] = {2 * int(r / g.sx) + 1, 2 * int(r / g.sy) + 1, 2 * int(r / g.sz) + 1};
    const auto inner = [&](std::size_t i) { return (flags[i] & kInnerAir) != 0; };
    std::fill(mark.begin(), mark.end(), 0);
    // runs along one axis of the lines starting at `first`, `count` voxels `stride` apart
    const auto runs = [&](std::size_t first, std::size_t stride, int count, int needed, std::uint8_t bit) {
        int start = -1;
        for (int k = 0; k <= count; ++k) {
            const bool air = k < count && inner(first + std::size_t(k) * stride);
            if (air && start < 0) start = k;
            if (!air && start >= 0) {
                if (k - start >= needed)
                    for (int j = start; j < k; ++j) mark[first + std::size_t(j) * stride] |= bit;
                start = -1;
            }
        }
    };
    parallelChunks(std::size_t(g.nz), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t z = b; z < e; ++z) {
            for (std::size_t y = 0; y < at.ny; ++y) runs(at(0, y, z), 1, g.nx, need[0], 1);
            for (std::size_t x = 0; x < nx; ++x) runs(at(x, 0, z), nx, g.ny, need[1], 2);
        }
    });
    // along z a slice at a time, each column remembering where its run began
    parallelChunks(std::size_t(g.ny), threads, [&](std::size_t b, std::size_t e) {
        std::vector<int> start(nx);
        for (std::size_t y = b; y < e; ++y) {
            std::fill(start.begin(), start.end(), -1);
            for (int z = 0; z <= g.nz; ++z)
                for (std::size_t x = 0; x < nx; ++x) {
                    const bool air = z < g.nz && inner(at(x, y, std::size_t(z)));
                    int& s0 = start[x];
                    if (air && s0 < 0) s0 = z;
                    if (!air && s0 >= 0) {
                        if (z - s0 >= need[2])
                            for (int j = s0; j < z; ++j) mark[at(x, y, std::size_t(j))] |= 4;
                        s0 = -1;
                    }
                }
        }
    });
    const Box box = boundsOf(
        g, [&](std::size_t i) { return mark[i] == 7; }, threads);
    std::fill(mark.begin(), mark.end(), 0);
    return box;
}

}  // namespace

Box Box::grown(const Grid& g, float mm) const {
    if (empty()) return *this;
    Box b = *this;
    const float s[3] = {g.sx, g.sy, g.sz};
    const int n[3] = {g.nx, g.ny, g.nz};
    for (int a = 0; a < 3; ++a) {
        const int m = int(std::ceil(mm / s[a]));
        b.lo[a] = std::max(0, lo[a] - m);
        b.hi[a] = std::min(n[a], hi[a] + m);
    }
    return b;
}

Box Box::intersected(const Box& o) const {
    Box b;
    for (int a = 0; a < 3; ++a) {
        b.lo[a] = std::max(lo[a], o.lo[a]);
        b.hi[a] = std::min(hi[a], o.hi[a]);
    }
    return b;
}

const char* regionName(Region r) {
    switch (r) {
        case Region::Cortex:
            return "cortex";
        case Region::CanalWall:
            return "canal wall";
        case Region::Antrum:
            return "antrum";
        case Region::AirCells:
            return "air cells";
        case Region::OticCapsule:
            return "otic capsule";
        case Region::Other:
            break;
    }
    return "other";
}

Anatomy analyseAnatomy(const Dataset& ds, int threads) {
    Anatomy an;
    const Grid& g = ds.grid;
    an.grid = g;
    const std::size_t n = ds.voxels();
    const Index at(g);
    const std::uint8_t* label = ds.labels.data();
    an.flags.assign(n, 0);
    an.region.assign(n, std::uint8_t(Region::Other));
    std::uint8_t* flags = an.flags.data();
    std::vector<std::uint8_t> mark(n);
    std::vector<std::uint32_t> stack;

    // ---- air connected to the faces, and the enclosed rest. The drum need not seal the canal (the
    // canal's lumen may pass its rim), so a disc in the drum's plane, wider than the drum, is a barrier
    // the outside does not cross.
    for (std::size_t i = 0; i < n; ++i) mark[i] = label[i] == 0 ? 1 : 0;
    if (!sealDrum(ds, mark, threads))
        an.notes.push_back("no drum found: the middle ear may count as outside air");
    for (int z = 0; z < g.nz; ++z)
        for (int y = 0; y < g.ny; ++y)
            for (int x = 0; x < g.nx; ++x) {
                const bool face =
                    x == 0 || y == 0 || z == 0 || x == g.nx - 1 || y == g.ny - 1 || z == g.nz - 1;
                if (face)
                    flood(g, mark, at(x, y, z), 1, 2, stack);
                else if (x > 0 && x < g.nx - 1 && y > 0 && y < g.ny - 1)
                    x = g.nx - 2;  // skip the interior
            }
    for (std::size_t i = 0; i < n; ++i) {
        if (mark[i] == 2)
            flags[i] |= kOutsideAir;
        else if (mark[i] == 1)
            flags[i] |= kInnerAir;
    }

    // ---- the canal: outside air with bone on both sides along x and along y, largest component
    std::fill(mark.begin(), mark.end(), 0);
    const int reachX = int(kEnclosedReachMm / g.sx), reachY = int(kEnclosedReachMm / g.sy);
    parallelChunks(std::size_t(g.nz), threads, [&](std::size_t b, std::size_t e) {
        std::vector<int> before(std::size_t(std::max(g.nx, g.ny)));
        for (std::size_t z = b; z < e; ++z) {
            for (int y = 0; y < g.ny; ++y) {  // along x
                const std::size_t row = at(0, std::size_t(y), z);
                int last = -1 << 20;
                for (int x = 0; x < g.nx; ++x) {
                    if (label[row + x] != 0) last = x;
                    before[std::size_t(x)] = x - last;
                }
                last = 1 << 20;
                for (int x = g.nx - 1; x >= 0; --x) {
                    if (label[row + x] != 0) last = x;
                    if ((flags[row + x] & kOutsideAir) && before[std::size_t(x)] <= reachX &&
                        last - x <= reachX)
                        mark[row + x] = 1;
                }
            }
            for (int x = 0; x < g.nx; ++x) {  // along y
                const std::size_t col = at(std::size_t(x), 0, z);
                int last = -1 << 20;
                for (int y = 0; y < g.ny; ++y) {
                    if (label[col + y * at.nx] != 0) last = y;
                    before[std::size_t(y)] = y - last;
                }
                last = 1 << 20;
                for (int y = g.ny - 1; y >= 0; --y) {
                    const std::size_t i = col + std::size_t(y) * at.nx;
                    if (label[i] != 0) last = y;
                    if (mark[i] && !(before[std::size_t(y)] <= reachY && last - y <= reachY)) mark[i] = 0;
                }
            }
        }
    });
    const Box candidates = boundsOf(
        g, [&](std::size_t i) { return mark[i] == 1; }, threads);
    if (keepLargest(g, mark, candidates) == 0) {
        an.notes.push_back("no external canal found");
    } else {
        const Box box = boundsOf(
                            g, [&](std::size_t i) { return mark[i] == 3; }, threads)
                            .grown(g, kLumenDepthMm + 0.5f);
        const auto open = distanceInBox(
            g, box, [&](std::size_t i) { return (flags[i] & kOutsideAir) && mark[i] != 3; }, threads);
        forBox(g, box, threads, [&](std::size_t i, std::size_t l) {
            if (mark[i] == 3 && open[l] > kLumenDepthMm) flags[i] |= kCanalLumen;
        });
    }

    std::fill(mark.begin(), mark.end(), 0);

    // ---- the antrum: the largest enclosed air space that holds the largest ball
    // a ball's centre has air runs through it along every axis at least the ball's width: only round
    // those voxels is the depth needed (exact for every ball tried: the box reaches past the largest)
    const Box innerBox = ballCandidates(g, flags, kAntrumBalls[std::size(kAntrumBalls) - 1], mark, threads);
    if (!innerBox.empty()) {
        const Box depthBox = innerBox.grown(g, kAntrumBalls[0] + 0.5f);
        const auto depth = distanceInBox(
            g, depthBox, [&](std::size_t i) { return !(flags[i] & kInnerAir); }, threads);
        for (float r : kAntrumBalls) {
            bool any = false;
            forBox(g, depthBox, 1, [&](std::size_t i, std::size_t l) {
                mark[i] = (flags[i] & kInnerAir) && depth[l] >= r ? 4 : 0;
                any = any || mark[i] == 4;
            });
            if (!any) continue;
            // the opening: every voxel of a ball of radius r that fits in the air
            const Box cBox = boundsOf(
                                 g, [&](std::size_t i) { return mark[i] == 4; }, threads)
                                 .grown(g, r + 0.5f);
            const auto toCentre = distanceInBox(
                g, cBox, [&](std::size_t i) { return mark[i] == 4; }, threads);
            forBox(g, depthBox, 1, [&](std::size_t i, std::size_t) { mark[i] = 0; });
            forBox(g, cBox, threads, [&](std::size_t i, std::size_t l) {
                mark[i] = (flags[i] & kInnerAir) && toCentre[l] <= r ? 1 : 0;
            });
            const std::size_t size = keepLargest(g, mark, cBox);
            if (double(size) * ds.voxelMm3() < kMinAntrumMm3) continue;
            // out to the air space's own walls round the balls
            const Box core = boundsOf(
                g, [&](std::size_t i) { return mark[i] == 3; }, threads);
            const Box rim = core.grown(g, kAntrumRimMm + 0.3f);
            const auto toCore = distanceInBox(
                g, rim, [&](std::size_t i) { return mark[i] == 3; }, threads);
            double c[3] = {0, 0, 0};
            std::size_t count = 0;
            forBox(g, rim, 1, [&](std::size_t i, std::size_t l) {
                if (!(flags[i] & kInnerAir) || toCore[l] > kAntrumRimMm) return;
                flags[i] |= kAntrumAir;
                int x, y, z;
                at.coords(i, x, y, z);
                c[0] += x, c[1] += y, c[2] += z;
                ++count;
            });
            for (int a = 0; a < 3; ++a) {
                const float s3[3] = {g.sx, g.sy, g.sz};
                an.antrumCentreMm[a] = (c[a] / double(count) + 0.5) * s3[a];
            }
            an.antrumOpeningMm = r;
            break;
        }
    }
    if (an.antrumOpeningMm == 0) an.notes.push_back("no antrum found");

    // ---- air cells: enclosed air that is neither antrum nor middle ear
    {
        const auto middle = [&](std::size_t i) {
            const int l = label[i];
            return l == kDrum || l == kStapes || l == kMalleus || l == kIncus;
        };
        const Box oBox = boundsOf(g, middle, threads).grown(g, kMiddleEarReachMm + 0.3f);
        const auto toMiddle = distanceInBox(g, oBox, middle, threads);
        for (std::size_t i = 0; i < n; ++i)
            if ((flags[i] & kInnerAir) && !(flags[i] & kAntrumAir)) flags[i] |= kCellAir;
        forBox(g, oBox, threads, [&](std::size_t i, std::size_t l) {
            if (toMiddle[l] <= kMiddleEarReachMm) flags[i] &= std::uint8_t(~kCellAir);
        });
    }

    // ---- tegmen: dura resting on bone with enclosed air below within a roof's thickness
    const int roof = int(std::ceil(kTegmenBoneMm / g.sy));
    parallelChunks(std::size_t(g.nz), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t z = b; z < e; ++z)
            for (std::size_t x = 0; x < at.nx; ++x)
                for (int y = g.ny - 1; y > 0; --y) {
                    const std::size_t i = at(x, std::size_t(y), z);
                    if (label[i] != kDura || label[i - at.nx] != kBone) continue;
                    for (int k = 1; k <= roof + 1 && y - k >= 0; ++k) {
                        const std::size_t j = at(x, std::size_t(y - k), z);
                        if (flags[j] & kInnerAir) {
                            flags[i] |= kTegmen;
                            break;
                        }
                        if (label[j] != kBone) break;
                    }
                }
    });

    // ---- sinodural angle: bone within reach of both the sinus and the tegmen
    {
        const auto sinus = [&](std::size_t i) { return label[i] == kSinus; };
        const auto tegmen = [&](std::size_t i) { return (flags[i] & kTegmen) != 0; };
        const Box zone = boundsOf(g, sinus, threads)
                             .grown(g, kSinoduralMm + 0.3f)
                             .intersected(boundsOf(g, tegmen, threads).grown(g, kSinoduralMm + 0.3f));
        if (!zone.empty()) {
            const Box box = zone.grown(g, kSinoduralMm + 0.3f);
            const auto dS = distanceInBox(g, box, sinus, threads);
            const auto dT = distanceInBox(g, box, tegmen, threads);
            forBox(g, box, threads, [&](std::size_t i, std::size_t l) {
                if (label[i] == kBone && dS[l] <= kSinoduralMm && dT[l] <= kSinoduralMm)
                    flags[i] |= kSinodural;
            });
        }
    }

    // ---- the antrum's walls and the lateral semicircular canal (the inner ear nearest the antrum)
    const auto antrum = [&](std::size_t i) { return (flags[i] & kAntrumAir) != 0; };
    const Box aBox = boundsOf(g, antrum, threads).grown(g, 8.0f);
    const auto toAntrum = distanceInBox(g, aBox, antrum, threads);
    {
        float best = std::numeric_limits<float>::infinity();
        std::size_t p0 = 0;
        forBox(g, aBox, 1, [&](std::size_t i, std::size_t l) {
            if (label[i] == kInnerEar && toAntrum[l] < best) best = toAntrum[l], p0 = i;
        });
        if (std::isfinite(best)) {
            int x0, y0, z0;
            at.coords(p0, x0, y0, z0);
            Box near;
            near.lo[0] = x0, near.lo[1] = y0, near.lo[2] = z0;
            near.hi[0] = x0 + 1, near.hi[1] = y0 + 1, near.hi[2] = z0 + 1;
            near = near.grown(g, kLateralCanalMm);
            forBox(g, near, 1, [&](std::size_t i, std::size_t) {
                if (label[i] != kInnerEar) return;
                int x, y, z;
                at.coords(i, x, y, z);
                const float dx = float(x - x0) * g.sx, dy = float(y - y0) * g.sy, dz = float(z - z0) * g.sz;
                if (dx * dx + dy * dy + dz * dz <= kLateralCanalMm * kLateralCanalMm)
                    flags[i] |= kLateralCanal;
            });
        } else {
            an.notes.push_back("no lateral semicircular canal found near the antrum");
        }
    }

    // ---- regions of the bone, lowest priority first
    std::uint8_t* region = an.region.data();
    const auto within = [&](auto isSet, float mm, Region r) {
        const Box box = boundsOf(g, isSet, threads).grown(g, mm + 0.3f);
        const auto d = distanceInBox(g, box, isSet, threads);
        forBox(g, box, threads, [&](std::size_t i, std::size_t l) {
            if (ds.density[i] > 0 && d[l] <= mm) region[i] = std::uint8_t(r);
        });
    };
    within([&](std::size_t i) { return label[i] == kInnerEar; }, kCapsuleMm, Region::OticCapsule);
    within([&](std::size_t i) { return (flags[i] & kCellAir) != 0; }, kCellWallMm, Region::AirCells);
    forBox(g, aBox, threads, [&](std::size_t i, std::size_t l) {
        if (ds.density[i] > 0 && toAntrum[l] <= kAntrumWallMm) region[i] = std::uint8_t(Region::Antrum);
    });
    // the lateral cortex: the first kCortexMm of bone met from lateral (+z), outside the canal; one
    // slice at a time from lateral, each column remembering how much cortex it still takes
    const int cortex = int(std::ceil(kCortexMm / g.sz));
    parallelChunks(std::size_t(g.ny), threads, [&](std::size_t b, std::size_t e) {
        std::vector<int> left((e - b) * at.nx, -1);  // -1: still in outside air; then slices of cortex to go
        for (int z = g.nz - 1; z >= 0; --z) {
            const std::size_t base = at(0, b, std::size_t(z));
            for (std::size_t k = 0; k < left.size(); ++k) {
                int& c = left[k];
                if (c == 0) continue;
                const std::size_t i = base + k;
                if (c < 0) {
                    if ((flags[i] & kOutsideAir) && !(flags[i] & kCanalLumen)) continue;
                    c = ds.density[i] == 0 ? 0 : cortex;  // density 0: the canal's lumen or enclosed air
                    if (c == 0) continue;
                }
                if (label[i] == kBone) region[i] = std::uint8_t(Region::Cortex);
                --c;
            }
        }
    });
    within([&](std::size_t i) { return (flags[i] & kCanalLumen) != 0; }, kCanalWallMm, Region::CanalWall);

    std::vector<std::size_t> histogram(256, 0);
    for (std::size_t i = 0; i < n; ++i) ++histogram[flags[i]];
    for (int v = 1; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit)) an.count[bit] += histogram[std::size_t(v)];
    if (an.count[4] == 0) an.notes.push_back("no tegmen found");
    if (an.count[6] == 0) an.notes.push_back("no sinodural angle found");
    return an;
}

}  // namespace tsr::assessment
