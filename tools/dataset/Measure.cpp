/*
 * Checks a label volume by measuring it: distances between structures, connected air and bone, and
 * the labels met along straight rays. A thin view turns voxel indices into millimetres, and on it
 * rest flood fills, surface selection and a bucketed nearest-distance search. The main routine
 * runs these in sequence and collects figures with a lower and an upper bound; the outside-air
 * marks and the tympanum point found early are needed by later steps. A second routine prints the
 * label runs under fixed surface points as text. The volume itself is not modified.
 */
#include "Measure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

namespace tsr::dataset {

namespace {

// These values are the labels stored in the volume and also index kNames, so the two must stay in
// step: 5 is the sinus, 14 the inner ear.
enum : uint8_t {
    kAir = 0,
    kBoneL = 1,
    kDuraL = 2,
    kDrumL = 3,
    kNerveL = 4,
    kSinusL = 5,
    kMalleusL = 7,
    kCnsL = 13,
    kInnerEarL = 14
};

const char* const kNames[16] = {"air",        "bone",    "dura",      "drum",         "nerve",     "sinus",
                                "stapes",     "malleus", "incus",     "carotid",      "vertebral", "tube",
                                "trigeminus", "brain",   "inner ear", "cholesteatoma"};

// Holds a reference, not a copy, so the LabelView must outlive it. x runs fastest, then y, then z.
struct Vol {
    const LabelView& v;
    size_t index(int x, int y, int z) const {
        return static_cast<size_t>(x) + static_cast<size_t>(v.nx) * (y + static_cast<size_t>(v.ny) * z);
    }
    bool inside(int x, int y, int z) const {
        return x >= 0 && y >= 0 && z >= 0 && x < v.nx && y < v.ny && z < v.nz;
    }
    // Outside the grid everything reads as air, so rays and neighbour tests may step over the
    // border without a check of their own.
    uint8_t at(int x, int y, int z) const { return inside(x, y, z) ? v.label[index(x, y, z)] : uint8_t{0}; }
    uint8_t atMm(const V3& p) const {
        // Floor sends -0.2 mm to voxel -1, hence air; a cast would pull it into voxel 0.
        return at(static_cast<int>(std::floor(p.x / v.hx)), static_cast<int>(std::floor(p.y / v.hy)),
                  static_cast<int>(std::floor(p.z / v.hz)));
    }
    V3 centre(int x, int y, int z) const { return {(x + 0.5) * v.hx, (y + 0.5) * v.hy, (z + 0.5) * v.hz}; }
    /// index of the voxel holding a point, clamped into the grid (landmarks outside a small grid)
    size_t indexMm(const V3& p) const {
        return index(std::clamp(static_cast<int>(p.x / v.hx), 0, v.nx - 1),
                     std::clamp(static_cast<int>(p.y / v.hy), 0, v.ny - 1),
                     std::clamp(static_cast<int>(p.z / v.hz), 0, v.nz - 1));
    }
    // Inverts index(): the remainder by nx gives x, and the quotients give y and z.
    V3 centre(size_t i) const {
        return centre(static_cast<int>(i % v.nx), static_cast<int>((i / v.nx) % v.ny),
                      static_cast<int>(i / (static_cast<size_t>(v.nx) * v.ny)));
    }
    size_t count() const { return static_cast<size_t>(v.nx) * v.ny * v.nz; }
    /// z (mm) of the first non-air voxel met along -z at (x, y); -1 if none
    double firstTissueZ(double xm, double ym) const {
        int x = static_cast<int>(xm / v.hx), y = static_cast<int>(ym / v.hy);
        // Scans from the top down and returns the upper face of the voxel hit, so depths measured
        // from it start at the tissue's surface.
        for (int z = v.nz - 1; z >= 0; --z)
            if (at(x, y, z) != kAir) return (z + 1) * v.hz;
        return -1;
    }
};

/// Flood fill from `seeds` through voxels for which `pass` holds, 26- or 6-connected, marking `seen` (voxels
/// already marked are walls). Returns how many voxels it marked.
size_t floodInto(const Vol& V, const std::vector<size_t>& seeds, const std::function<bool(size_t)>& pass,
                 bool full, std::vector<uint8_t>& seen) {
    // An explicit stack keeps large regions off the call stack. Voxels are marked when pushed, not
    // when popped, so none is pushed or counted twice, even if a seed is repeated.
    std::vector<size_t> stack;
    for (size_t s : seeds)
        if (pass(s) && !seen[s]) seen[s] = 1, stack.push_back(s);
    size_t n = stack.size();
    const int nx = V.v.nx, ny = V.v.ny, nz = V.v.nz;
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        int x = static_cast<int>(i % nx), y = static_cast<int>((i / nx) % ny),
            z = static_cast<int>(i / (static_cast<size_t>(nx) * ny));
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // m is 1 for a face neighbour, 2 for an edge and 3 for a corner; without
                    // `full` just the six faces remain.
                    int m = std::abs(dx) + std::abs(dy) + std::abs(dz);
                    if (m == 0 || (!full && m > 1)) continue;
                    int X = x + dx, Y = y + dy, Z = z + dz;
                    if (X < 0 || Y < 0 || Z < 0 || X >= nx || Y >= ny || Z >= nz) continue;
                    size_t j = V.index(X, Y, Z);
                    if (seen[j] || !pass(j)) continue;
                    seen[j] = 1;
                    ++n;
                    stack.push_back(j);
                }
    }
    return n;
}

/// The same from fresh marks. Returns the marks.
std::vector<uint8_t> flood(const Vol& V, const std::vector<size_t>& seeds,
                           const std::function<bool(size_t)>& pass, bool full, size_t* size = nullptr) {
    std::vector<uint8_t> seen(V.count(), 0);
    const size_t n = floodInto(V, seeds, pass, full, seen);
    if (size) *size = n;
    return seen;
}

/// Smallest centre distance from any voxel in `a` to any voxel in `b` (both index lists), up to `limit`.
double nearestBetween(const Vol& V, const std::vector<size_t>& a, const std::vector<size_t>& b, double limit,
                      V3* where) {
    // b in 1 mm buckets of a dense grid (counting sort), so each lookup is direct
    const int gx = static_cast<int>(V.v.nx * V.v.hx) + 1, gy = static_cast<int>(V.v.ny * V.v.hy) + 1,
              gz = static_cast<int>(V.v.nz * V.v.hz) + 1;
    // Coordinates must be non-negative, which voxel centres are. A point at (12.7, 3.2, 0.4) falls
    // into bucket (12, 3, 0).
    auto bucket = [&](const V3& p) {
        return static_cast<size_t>(p.x) +
               static_cast<size_t>(gx) *
                   (static_cast<size_t>(p.y) + static_cast<size_t>(gy) * static_cast<size_t>(p.z));
    };
    // Counts go in one slot late, so that after the running sum bucket k owns start[k] up to
    // start[k + 1]. Counts 2, 0, 3 become 0, 2, 2, 5, and the empty middle bucket gets an empty
    // range.
    std::vector<uint32_t> start(static_cast<size_t>(gx) * gy * gz + 1, 0);
    for (size_t i : b) ++start[bucket(V.centre(i)) + 1];
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<V3> pts(b.size());
    {
        // The copy serves as write cursors, leaving `start` intact for the lookups.
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (size_t i : b) pts[fill[bucket(V.centre(i))]++] = V.centre(i);
    }
    // With nothing nearer than `limit`, or an empty list, `limit` itself is returned and `where`
    // is left alone. Distances run between centres, so two touching voxels of 0.2 mm measure 0.2,
    // not 0.
    double best = limit;
    // Whole buckets are searched, so the reach is rounded up: with a limit of 2.5, points at 0.9
    // and 3.3 are 2.4 apart but three buckets away from each other.
    const int reach = static_cast<int>(std::ceil(limit));
    for (size_t i : a) {
        V3 p = V.centre(i);
        int bx = static_cast<int>(p.x), by = static_cast<int>(p.y), bz = static_cast<int>(p.z);
        for (int z = std::max(0, bz - reach); z <= std::min(gz - 1, bz + reach); ++z)
            for (int y = std::max(0, by - reach); y <= std::min(gy - 1, by + reach); ++y)
                for (int x = std::max(0, bx - reach); x <= std::min(gx - 1, bx + reach); ++x) {
                    size_t k =
                        static_cast<size_t>(x) + static_cast<size_t>(gx) * (y + static_cast<size_t>(gy) * z);
                    for (uint32_t j = start[k]; j < start[k + 1]; ++j) {
                        double d = length(pts[j] - p);
                        if (d < best) {
                            best = d;
                            // The position reported is the voxel from `a`, not its partner in `b`.
                            if (where) *where = p;
                        }
                    }
                }
    }
    return best;
}

/// Voxels for which `keep` holds; with `surface` only those with a 6-neighbour of another label (the
/// nearest pair of two sets always lies on their surfaces).
std::vector<size_t> select(const Vol& V, const std::function<bool(uint8_t, const V3&)>& keep,
                           bool surface = true) {
    std::vector<size_t> out;
    const int nx = V.v.nx, ny = V.v.ny, nz = V.v.nz;
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                size_t i = V.index(x, y, z);
                uint8_t l = V.v.label[i];
                // The surface is judged by label alone, before `keep` is asked. A voxel at the
                // edge of a box that `keep` cuts out is dropped if its neighbours carry the same
                // label. Tissue at the grid border counts as surface, since beyond it reads as
                // air.
                if (surface && V.at(x + 1, y, z) == l && V.at(x - 1, y, z) == l && V.at(x, y + 1, z) == l &&
                    V.at(x, y - 1, z) == l && V.at(x, y, z + 1) == l && V.at(x, y, z - 1) == l)
                    continue;
                if (keep(l, V.centre(x, y, z))) out.push_back(i);
            }
    return out;
}

// The bounds are fixed millimetre positions in the volume, so they have to follow if the canal is
// moved.
bool lateralCanal(uint8_t l, const V3& p) {
    // the dome of the lateral semicircular canal: its horizontal ring lateral to the other two canals
    return l == kInnerEarL && std::fabs(p.y - 31.9) < 1.0 && p.z > 19.0 && p.x < 26.5;
}

}  // namespace

// Figures come back in the order they are measured. Two kinds can be absent: the umbo distance
// when its ray does not cross air into tissue, and the cancellous percentiles when there is no
// density or no bone below the cortical cut.
std::vector<Figure> measureAnatomy(const LabelView& lv) {
    const Vol V{lv};
    std::vector<Figure> out;
    // lo and hi bound the acceptable value. Figures given 1 and 0 have an empty range, which no
    // value can satisfy. `where` defaults to the origin.
    auto add = [&out](const char* key, const char* what, double value, double lo, double hi, V3 where = {}) {
        out.push_back({key, what, value, lo, hi, where});
    };

    // 1. bony canal: cortex round the canal's rim to the centre of the drum
    {
        std::vector<double> rim;
        // Sixteen rays, 22.5 degrees apart on a circle of 5.8 mm radius; those that meet no tissue
        // add nothing.
        for (int a = 0; a < 16; ++a) {
            double t = a * 2 * 3.14159265358979 / 16;
            double z = V.firstTissueZ(landmark::kCanalOpening.x + 5.8 * std::cos(t),
                                      landmark::kCanalOpening.y + 5.8 * std::sin(t));
            if (z > 0) rim.push_back(z);
        }
        std::sort(rim.begin(), rim.end());
        V3 drum;
        size_t n = 0;
        for (size_t i = 0; i < V.count(); ++i)
            if (lv.label[i] == kDrumL) drum += V.centre(i), ++n;
        if (n) drum = drum / static_cast<double>(n);
        // The median keeps a few odd rays from shifting the rim height. With all 16 present it is
        // the ninth value in rising order.
        double rimZ = rim.empty() ? 0 : rim[rim.size() / 2];
        add("canal", "bony canal, cortex at the rim to the drum centre", rimZ - drum.z, 15, 17, drum);
    }
    // antrum under the suprameatal triangle: from the cortex towards the antrum's centre
    const double macZ = V.firstTissueZ(landmark::kMacEwen.x, landmark::kMacEwen.y);
    {
        V3 c{landmark::kMacEwen.x, landmark::kMacEwen.y, macZ};
        V3 dir = normalised(c - landmark::kAntrum);
        V3 w = landmark::kAntrum;
        // Walks from the antrum towards the cortex in 0.05 mm steps and stops at the first point
        // that is not air, or after 30 mm. The thickness is what remains from there to the cortex.
        for (double t = 0; t < 30 && V.atMm(w) == kAir; t += 0.05) w = landmark::kAntrum + dir * t;
        add("antrum", "antrum's lateral wall under the suprameatal triangle", length(c - w), 12, 15, w);
    }
    // first air cell under the triangle: median over nine rays, below the 0.6 mm vascular pits
    {
        std::vector<double> first;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                double x = landmark::kMacEwen.x + i, y = landmark::kMacEwen.y + j;
                double top = V.firstTissueZ(x, y);
                // Starts 0.7 mm down to pass the pits and gives up at 12 mm; a ray without air
                // adds no value.
                for (double z = top - 0.7; z > top - 12; z -= lv.hz)
                    if (V.atMm({x, y, z}) == kAir) {
                        first.push_back(top - z);
                        break;
                    }
            }
        std::sort(first.begin(), first.end());
        // If no ray finds a cell, 99 lands far outside the 0 to 2 range instead of looking like a
        // cell at the surface.
        add("first_cell", "first air cell under the suprameatal triangle",
            first.empty() ? 99 : first[first.size() / 2], 0, 2.0);
    }
    // Takes the whole dome, interior included, for the lowest-point search below; the distance to
    // the antrum selects its own surface list.
    const std::vector<size_t> lscc = select(V, lateralCanal, false);
    // air connected to the volume's lateral face lies outside the skull or in the canal
    const std::vector<uint8_t> outside = flood(
        V, {V.index(V.v.nx / 2, V.v.ny / 2, V.v.nz - 2)}, [&V](size_t i) { return V.v.label[i] == kAir; },
        false);
    {
        V3 where;
        auto air = select(V, [](uint8_t l, const V3& p) {
            return l == kAir && std::fabs(p.y - 31.5) < 6 && std::fabs(p.z - 24) < 6 && p.x < 30;
        });
        // If no air lies within 2.5 mm the search returns 2.5, which is above the upper bound of
        // 1.3.
        add("lscc_antrum", "bone between the lateral canal and the antrum",
            nearestBetween(V, select(V, lateralCanal), air, 2.5, &where), 0.8, 1.3, where);
    }
    {
        // The extreme starting values make the difference huge if either structure is not found,
        // so the figure falls out of range.
        double lsccLow = 1e9, nerveTop = -1e9;
        for (size_t i : lscc) {
            V3 p = V.centre(i);
            // Canal and nerve are compared in the same 2 mm slab of x. Half a voxel is taken off
            // or added to get from centres to the facing surfaces.
            if (p.x > 23.5 && p.x < 25.5) lsccLow = std::min(lsccLow, p.y - 0.5 * lv.hy);
        }
        for (size_t i = 0; i < V.count(); ++i) {
            if (lv.label[i] != kNerveL) continue;
            V3 p = V.centre(i);
            if (p.x > 23.5 && p.x < 25.5 && p.y > 25 && p.y < 31 && p.z > 19 && p.z < 25)
                nerveTop = std::max(nerveTop, p.y + 0.5 * lv.hy);
        }
        add("second_genu", "second genu under the lateral canal (bone between)", lsccLow - nerveTop, 1.5,
            3.0);
    }
    {
        double top = V.firstTissueZ(landmark::kMastoidFacial.x, landmark::kMastoidFacial.y);
        double nerve = -1;
        int x = static_cast<int>(landmark::kMastoidFacial.x / lv.hx),
            y = static_cast<int>(landmark::kMastoidFacial.y / lv.hy);
        // Stops at the first nerve voxel from above, as `nerve` then is no longer negative. It
        // takes the upper face, like firstTissueZ, so the two heights subtract consistently.
        for (int z = lv.nz - 1; z >= 0 && nerve < 0; --z)
            if (V.at(x, y, z) == kNerveL) nerve = (z + 1) * lv.hz;
        add("mastoid_facial", "mastoid facial segment under the cortex behind the canal", top - nerve, 15, 20,
            {landmark::kMastoidFacial.x, landmark::kMastoidFacial.y, nerve});
    }
    V3 tympanum;  // an air voxel of the mesotympanum, medial to the umbo
    {
        size_t tip = 0;
        double low = 1e9;
        // The umbo is taken as the malleus voxel with the smallest y; on a tie the first in index
        // order stays.
        for (size_t i = 0; i < V.count(); ++i)
            if (lv.label[i] == kMalleusL && V.centre(i).y < low) low = V.centre(i).y, tip = i;
        V3 p = V.centre(tip), last = p;
        bool inAir = false;
        // Steps along -z from the umbo. `last` follows the tissue until air begins, and the next
        // tissue after that ends the gap. With 0.2 mm steps, tissue last seen at 20.0 and again at
        // 18.0 gives 2.0. The first air point is kept for the drum test.
        for (double t = 0; t < 8; t += lv.hz) {
            V3 q = p - V3{0, 0, t};
            uint8_t l = V.atMm(q);
            if (l == kAir && !inAir) inAir = true, tympanum = q;
            if (!inAir) last = q;
            if (inAir && l != kAir) {
                add("umbo_promontory", "umbo to the promontory", last.z - q.z, 1.5, 2.5, q);
                break;
            }
        }
    }
    {
        V3 where;
        auto cover = select(V, [&V](uint8_t l, const V3& p) {
            // The box limits the search to the sinus and dura behind the mastoid, so other dura
            // does not enter the minimum.
            if (!((l == kSinusL || l == kDuraL) && p.x < 22 && p.y > 12 && p.y < 36 && p.z > 24))
                return false;
            // only its surface towards bone can be nearest to a cell
            return V.atMm(p + V3{0, 0, V.v.hz}) == kBoneL || V.atMm(p + V3{V.v.hx, 0, 0}) == kBoneL ||
                   V.atMm(p - V3{V.v.hx, 0, 0}) == kBoneL || V.atMm(p + V3{0, V.v.hy, 0}) == kBoneL ||
                   V.atMm(p - V3{0, V.v.hy, 0}) == kBoneL;
        });
        std::vector<size_t> air;
        // `outside` must be excluded, or the air over the skull could be taken for a cell and its
        // distance reported. It is looked up by index, which select() does not pass on, hence the
        // plain loop.
        for (size_t i = 0; i < V.count(); ++i)
            if (lv.label[i] == kAir && !outside[i] && V.centre(i).x < 26 && V.centre(i).z > 20)
                air.push_back(i);
        add("sinus_plate", "thinnest bone over the sinus and the dura behind the mastoid",
            nearestBetween(V, cover, air, 3.0, &where), 0.3, 1.0, where);
    }
    {
        double y = landmark::kSinusLevel[0], z = landmark::kSinusLevel[1];
        double wall = -1, sinus = -1;
        // Goes from x = 31.5 towards 0 in half-voxel steps, so no voxel is stepped over. The first
        // tissue is the canal wall, and the sinus is looked for only after it.
        for (double x = 31.5; x > 0; x -= lv.hx / 2) {
            uint8_t l = V.atMm({x, y, z});
            if (wall < 0 && l != kAir) wall = x;
            if (wall > 0 && l == kSinusL) {
                sinus = x;
                break;
            }
        }
        add("sinus_canal", "sinus behind the posterior canal wall", wall - sinus, 10, 15, {sinus, y, z});
    }

    // 2. air cells: tracts in the mastoid and how much of their air the antrum reaches
    {
        // The box decides which air is counted, while the fills below use cellAir, which has no
        // box. A cell system that leaves the box and returns thus stays one system.
        auto inMastoid = [&V](size_t i) {
            V3 p = V.centre(i);
            return p.x < 30 && p.z > 20 && V.v.label[i] == kAir && p.x > 1.2 && p.y > 1.2 && p.y < 50 &&
                   p.z < 50;
        };
        const auto cellAir = [&](size_t i) { return !outside[i] && V.v.label[i] == kAir; };
        size_t reachedN = 0;
        auto reached = flood(V, {V.indexMm(landmark::kAntrum)}, cellAir, false, &reachedN);
        size_t total = 0, reachedInMastoid = 0;
        std::vector<uint8_t> done(V.count(), 0);
        int systems = 0, pockets = 0;
        // The number of voxels in 1 mm3, for example 64 at a spacing of 0.25 mm.
        const size_t mm3 = static_cast<size_t>(1.0 / (lv.hx * lv.hy * lv.hz));
        // Both counts are restricted to the box, so their ratio cannot exceed 1.
        for (size_t i = 0; i < V.count(); ++i) {
            if (outside[i] || !inMastoid(i)) continue;
            ++total;
            if (reached[i]) ++reachedInMastoid;
        }
        // Each voxel not yet covered starts a new space, and sharing `done` between the fills
        // keeps a space from being counted twice. Its size includes any part beyond the box.
        for (size_t i = 0; i < V.count(); ++i) {
            if (outside[i] || done[i] || reached[i] || !inMastoid(i)) continue;
            const size_t n = floodInto(V, {i}, cellAir, false, done);
            if (n >= mm3)
                ++systems;
            else
                ++pockets;
        }
        double voxel = lv.hx * lv.hy * lv.hz;
        add("cell_air", "air in the mastoid and tympanum, mm3", total * voxel, 1, 0);
        add("cells_reached", "share of that air reached from the antrum",
            total ? double(reachedInMastoid) / total : 0, 0.9, 1.0);
        add("cell_systems", "other air spaces of 1 mm3 or more, not reached from the antrum", systems, 0, 6);
        add("cell_pockets", "sealed pockets under 1 mm3", pockets, 1, 0);
        // the drum seals the middle ear: the canal's air never reaches the tympanic cavity
        size_t ti = V.indexMm(tympanum);
        // Diagonal steps are allowed here, unlike in the antrum's fill, so a gap in the drum that
        // touches just at an edge or corner still shows. The seed height lies at the top of the
        // grid and indexMm clamps it to the last slice.
        auto fromCanal = flood(
            V, {V.indexMm({landmark::kCanalOpening.x, landmark::kCanalOpening.y, lv.nz * lv.hz})},
            [&V](size_t i) { return V.v.label[i] == kAir; }, true);
        // 0 needs two things: canal air does not get to the tympanum point, and the antrum's air
        // does. A point that is not in the middle ear's air therefore cannot pass as sealed.
        add("drum_seal", "canal air reaching the tympanic cavity through empty voxels (0 sealed)",
            fromCanal[ti] || !reached[ti] ? 1.0 : 0.0, 0, 0, tympanum);
    }
    // 3. the sinus is a dural sinus: dura, not bone, between it and the brain
    {
        V3 where;
        auto sinus = select(V, [](uint8_t l, const V3& p) { return l == kSinusL && p.y > 14 && p.y < 36; });
        auto brain = select(V, [](uint8_t l, const V3&) { return l == kCnsL; });
        // A distance of 2 mm or more comes back as 2.0, above the allowed 1.2.
        add("sinus_brain", "sinus to the cerebellum (dura between)",
            nearestBetween(V, sinus, brain, 2.0, &where), 0.2, 1.2, where);
    }
    // 7. loose bone: the largest piece of bone not joined to the rest (26-connected)
    {
        std::vector<uint8_t> done(V.count(), 0);
        std::vector<std::pair<size_t, size_t>> sizes;  // voxels, first voxel
        const auto isBone = [&](size_t i) { return lv.label[i] == kBoneL; };
        for (size_t i = 0; i < V.count(); ++i) {
            if (done[i] || lv.label[i] != kBoneL) continue;
            // `done` carries over from piece to piece, so each bone voxel belongs to exactly one
            // piece and the total work stays linear.
            const size_t n = floodInto(V, {i}, isBone, true, done);
            sizes.push_back({n, i});
        }
        // Largest first, so entry 0 is the main bone and entry 1 the largest loose piece. Pieces
        // of 900000, 40 and 3 voxels at 0.2 mm give 40 * 0.008 = 0.32 mm3.
        std::sort(sizes.rbegin(), sizes.rend());
        double voxel = lv.hx * lv.hy * lv.hz;
        add("loose_bone", "largest detached piece of bone, mm3",
            sizes.size() > 1 ? sizes[1].first * voxel : 0, 0, 1.0,
            sizes.size() > 1 ? V.centre(sizes[1].second) : V3{});
        add("bone_pieces", "pieces of bone", static_cast<double>(sizes.size()), 1, 0);
    }
    // 6. texture: the spread of cancellous density deep in the squama and mastoid
    if (lv.density) {
        std::vector<int> values;
        // Density of 230 and above (0.9 * 255 = 229.5) is left out, so dense cortex does not widen
        // the spread.
        for (size_t i = 0; i < V.count(); ++i)
            if (lv.label[i] == kBoneL && lv.density[i] < 0.9 * 255) values.push_back(lv.density[i]);
        std::sort(values.begin(), values.end());
        if (!values.empty()) {
            // With 1000 sorted values the two percentiles are entries 100 and 900.
            add("cancellous_p10", "cancellous density, 10th percentile", values[values.size() / 10] / 255.0,
                1, 0);
            add("cancellous_p90", "cancellous density, 90th percentile",
                values[values.size() * 9 / 10] / 255.0, 1, 0);
        }
    }
    return out;
}

// Gives one line of text for each ray, with depths counted from the first tissue. A ray that meets
// none has just its heading, because zTop is then negative and the loop over z does not run.
std::string rayTable(const LabelView& lv) {
    const Vol V{lv};
    struct Ray {
        const char* name;
        double x, y;
    };
    const Ray rays[] = {{"suprameatal triangle", landmark::kMacEwen.x, landmark::kMacEwen.y},
                        {"behind the canal", landmark::kMastoidFacial.x, landmark::kMastoidFacial.y},
                        {"mastoid centre", 18, 22},
                        {"over the sinus", 11, 27},
                        {"sinodural angle", 10, 36},
                        {"tegmen over the antrum", 22, 36.5},
                        {"mastoid tip", 19, 7},
                        {"over the attic", 30, 33}};
    std::string out = "ray (x, y) along -z: label from-to mm under the first tissue\n";
    char buf[160];
    for (const Ray& r : rays) {
        double top = V.firstTissueZ(r.x, r.y);
        std::snprintf(buf, sizeof buf, "%-24s (%4.1f, %4.1f):", r.name, r.x, r.y);
        out += buf;
        int x = static_cast<int>(r.x / lv.hx), y = static_cast<int>(r.y / lv.hy);
        int zTop = static_cast<int>(top / lv.hz) - 1;
        // runs of one label, thinner ones (antialiased edges) folded into their neighbours
        std::vector<std::pair<int, double>> runs;  // label, start depth
        for (int z = zTop; z >= 0; --z) {
            int l = V.at(x, y, z);
            // Depth of the voxel's upper face, so the run at the surface starts at 0.
            double depth = top - (z + 1) * lv.hz;
            if (runs.empty() || runs.back().first != l) runs.push_back({l, depth});
        }
        std::vector<std::pair<int, double>> kept;
        for (size_t i = 0; i < runs.size(); ++i) {
            double end = i + 1 < runs.size() ? runs[i + 1].second : top;
            // A skipped run's length goes to the one kept before it, as a run ends where the next
            // kept one starts. Bone 0-3.0, dura 3.0-3.1, bone 3.1-5.0 becomes bone 0-5.0: the dura
            // is too thin, and the second bone then repeats the first. A thin first run is kept,
            // having nothing to merge into.
            if (end - runs[i].second < 0.15 && !kept.empty()) continue;
            if (!kept.empty() && kept.back().first == runs[i].first) continue;
            kept.push_back(runs[i]);
        }
        for (size_t i = 0; i < kept.size() && i < 16; ++i) {
            double end = i + 1 < kept.size() ? kept[i + 1].second : top - 0 * lv.hz;
            // The last run reaches the bottom of the volume, z = 0, whose depth equals `top`.
            if (i + 1 == kept.size()) end = top;
            // The mask keeps the lookup within the sixteen names whatever value a voxel holds.
            std::snprintf(buf, sizeof buf, " %s %.1f-%.1f;", kNames[kept[i].first & 15], kept[i].second,
                          i + 1 < kept.size() ? kept[i + 1].second : end);
            out += buf;
        }
        out += "\n";
    }
    return out;
}

}  // namespace tsr::dataset
