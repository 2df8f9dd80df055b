/*
 * Turns a mask of removed voxels, the data set's labels and the regions found in it into
 * distances, exposed areas, a checklist and a score. assess computes one distance field from the
 * removed set, gathers minima and sums in a single chunked pass, and builds the structure results
 * from them. The checklist reads those results and the score reads the finished checklist, so
 * these stages must keep their order. A distance of infinity means that nothing was removed or
 * that no such voxel exists. Masks must hold 0 or 1, because they are summed as well as tested.
 */
#include "assessment/Assessment.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

#include "assessment/Parallel.h"

namespace tsr::assessment {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// These labels must also be listed in assessedStructures, because assess looks up its results by
// them.
constexpr int kSinus = 5, kDura = 2, kNerve = 4, kStapes = 6, kMalleus = 7, kIncus = 8, kInnerEar = 14;
constexpr double kSaucerHiddenShare = 0.10;
constexpr double kCanalWallMm = 1.0, kLateralCanalIdentifiedMm = 1.5;
constexpr double kNearCriticalMm = 2.0;

std::string mm(double v) {
    if (!std::isfinite(v)) return "no bone removed";
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    s << v << " mm";
    return s.str();
}

// Running figures for one chunk of slices. The first three arrays are indexed by label, so a
// critical label must stay below 16; the highest listed is 14. Minima start at infinity and sums
// at zero, so merging an unused Accum changes nothing.
struct Accum {
    double minDist[16];
    double exposedMm2[16] = {};
    std::size_t voxels[16] = {};
    std::size_t regionRemoved[kRegionCount] = {}, regionTotal[kRegionCount] = {};
    double tegmen = kInf, lateralCanal = kInf, lumen = kInf, antrum = kInf;
    bool sinodural = false;
    Accum() { std::fill(std::begin(minDist), std::end(minDist), kInf); }
    void merge(const Accum& o) {
        for (int l = 0; l < 16; ++l) {
            minDist[l] = std::min(minDist[l], o.minDist[l]);
            exposedMm2[l] += o.exposedMm2[l];
            voxels[l] += o.voxels[l];
        }
        for (int r = 0; r < kRegionCount; ++r)
            regionRemoved[r] += o.regionRemoved[r], regionTotal[r] += o.regionTotal[r];
        tegmen = std::min(tegmen, o.tegmen);
        lateralCanal = std::min(lateralCanal, o.lateralCanal);
        lumen = std::min(lumen, o.lumen);
        antrum = std::min(antrum, o.antrum);
        sinodural = sinodural || o.sinodural;
    }
};

// Share of removed voxels with remaining bone lateral to them in their column (seen along -z), one
// slice at a time from lateral so the scan runs along memory.
double hiddenFromLateral(const Dataset& ds, const std::vector<std::uint8_t>& removed, int threads) {
    const Grid& g = ds.grid;
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    std::atomic_size_t hidden{0}, total{0};
    // The chunks split the rows, not the slices. Each column along z then stays within one chunk,
    // which can carry its bone flags from slice to slice without sharing them.
    parallelChunks(std::size_t(g.ny), threads, [&](std::size_t b, std::size_t e) {
        std::size_t h = 0, t = 0;
        std::vector<std::uint8_t> bone((e - b) * nx, 0);
        for (int z = g.nz - 1; z >= 0; --z) {
            const std::size_t base = std::size_t(z) * slice + b * nx;
            const std::uint8_t* rem = removed.data() + base;
            const std::uint8_t* lab = ds.labels.data() + base;
            const std::uint8_t* den = ds.density.data() + base;
            for (std::size_t k = 0; k < bone.size(); ++k) {
                // A flag once set holds for every deeper voxel of its column. Going down from
                // lateral, removed, kept bone, removed gives 1 hidden of 2, a share of 0.5. Only
                // kept voxels of label 1 with density hide what lies below; other labels do not.
                if (rem[k]) {
                    ++t;
                    h += bone[k];
                } else if (lab[k] == 1 && den[k] > 0) {
                    bone[k] = 1;
                }
            }
        }
        hidden += h;
        total += t;
    });
    // An empty mask gives 0, the same as a fully open cavity, so a caller has to test for removed
    // voxels separately, as the saucerised item does.
    return total ? double(hidden) / double(total) : 0.0;
}

}  // namespace

const std::vector<StructureInfo>& assessedStructures() {
    static const std::vector<StructureInfo> list = {
        {2, "dura"},    {3, "drum"},  {4, "facial nerve"}, {5, "sigmoid sinus"}, {6, "stapes"},
        {7, "malleus"}, {8, "incus"}, {9, "carotid"},      {14, "inner ear"},    {13, "brain"},
    };
    return list;
}

// The table is filled once from the list and only read afterwards, so the calls made per voxel
// stay cheap. Labels outside 0 to 255 return false before the table is indexed.
bool isCritical(int label) {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (const StructureInfo& s : assessedStructures()) t[std::size_t(s.label)] = true;
        return t;
    }();
    return label >= 0 && label < 256 && table[std::size_t(label)];
}

const char* statusName(Status s) {
    switch (s) {
        case Status::Intact:
            return "intact";
        case Status::Thinned:
            return "thinned";
        case Status::Skeletonised:
            return "skeletonised";
        case Status::Exposed:
            return "exposed";
        case Status::Violated:
            return "violated";
    }
    return "intact";
}

// Each limit belongs to the band named on its line: 2.0 is Thinned, 1.0 is still Thinned, 0.3 is
// still Skeletonised and 0.29 is Exposed. Infinity passes the first test and is Intact. Violated
// cannot come from here, since it needs a recorded contact.
Status statusFromRemaining(double r) {
    if (r > 2.0) return Status::Intact;
    if (r >= 1.0) return Status::Thinned;
    if (r >= 0.3) return Status::Skeletonised;
    return Status::Exposed;
}

ReferenceComparison compareWithReference(const Dataset& ds, const std::vector<std::uint8_t>& removed,
                                         const std::vector<std::uint8_t>& reference, int threads) {
    ReferenceComparison c;
    const Grid& g = ds.grid;
    const std::size_t n = ds.voxels();
    std::size_t both = 0, a = 0, b = 0;
    Box box;
    // The box starts inside out, lo at the grid's size and hi at 0, so the first differing voxel
    // sets both ends. If the masks agree everywhere it stays empty.
    box.lo[0] = g.nx, box.lo[1] = g.ny, box.lo[2] = g.nz;
    const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
    for (std::size_t i = 0; i < n; ++i) {
        a += removed[i];
        b += reference[i];
        both += removed[i] && reference[i];
        if (removed[i] != reference[i]) {
            // Undoes i = x + nx * (y + ny * z). With nx 10 and ny 5, index 73 gives x 3, y 7 % 5 =
            // 2 and z 73 / 50 = 1.
            const int p[3] = {int(i % nx), int(i / nx % ny), int(i / (nx * ny))};
            for (int k = 0; k < 3; ++k)
                box.lo[k] = std::min(box.lo[k], p[k]), box.hi[k] = std::max(box.hi[k], p[k] + 1);
        }
    }
    const double v = ds.voxelMm3();
    // Two empty masks count as full agreement and avoid 0 / 0. With 100 and 50 voxels removed and
    // 40 in common, dice is 80 / 150, about 0.53.
    c.dice = a + b == 0 ? 1.0 : 2.0 * double(both) / double(a + b);
    c.referenceRemovedMm3 = double(b) * v;
    // Identical masks leave the over and under volumes at zero, and the distance field is not
    // needed.
    if (box.empty()) return c;
    // The margin must exceed the 2 mm limit: a critical voxel just outside the differing voxels'
    // box can still be near one of them. The extra 0.3 mm leaves slack at the border.
    const Box grown = box.grown(g, float(kNearCriticalMm) + 0.3f);
    const auto near = distanceInBox(
        g, grown, [&](std::size_t i) { return isCritical(ds.labels[i]); }, threads);
    std::size_t overNear = 0, overFar = 0, underNear = 0, underFar = 0;
    for (int z = grown.lo[2]; z < grown.hi[2]; ++z)
        for (int y = grown.lo[1]; y < grown.hi[1]; ++y)
            for (int x = grown.lo[0]; x < grown.hi[0]; ++x) {
                const std::size_t i = std::size_t(x) + nx * (std::size_t(y) + ny * std::size_t(z));
                if (removed[i] == reference[i]) continue;
                // near covers just the grown box, so its index is built from box-relative
                // coordinates, x fastest, while the masks keep the full-grid index i.
                const std::size_t l =
                    std::size_t(x - grown.lo[0]) +
                    std::size_t(grown.size(0)) * (std::size_t(y - grown.lo[1]) +
                                                  std::size_t(grown.size(1)) * std::size_t(z - grown.lo[2]));
                const bool close = near[l] <= kNearCriticalMm;
                // The masks differ at this voxel, so removed here means over-drilled, and
                // otherwise only the reference removed it.
                if (removed[i])
                    (close ? overNear : overFar)++;
                else
                    (close ? underNear : underFar)++;
            }
    c.overNearMm3 = double(overNear) * v;
    c.overElsewhereMm3 = double(overFar) * v;
    c.underNearMm3 = double(underNear) * v;
    c.underElsewhereMm3 = double(underFar) * v;
    c.overMm3 = c.overNearMm3 + c.overElsewhereMm3;
    c.underMm3 = c.underNearMm3 + c.underElsewhereMm3;
    return c;
}

Assessment assess(const Dataset& ds, const Anatomy& an, const std::vector<std::uint8_t>& removed,
                  const std::vector<std::uint8_t>* referenceRemoved, const RecordingFacts* rec, int threads) {
    Assessment out;
    const Grid& g = ds.grid;
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    std::size_t removedCount = 0;
    for (std::uint8_t r : removed) removedCount += r;
    out.removedVoxels = removedCount;
    out.removedMm3 = double(removedCount) * ds.voxelMm3();

    std::vector<float> dist;
    if (removedCount > 0) dist = distanceToMask(g, removed, threads);
    // With nothing removed no distance field is built, and infinity lets every minimum below keep
    // its starting value.
    const auto distAt = [&](std::size_t i) { return dist.empty() ? kInf : double(dist[i]); };

    // per structure, region and landmark, one pass
    const double faceX = double(g.sy) * g.sz, faceY = double(g.sx) * g.sz, faceZ = double(g.sx) * g.sy;
    Accum total;
    std::mutex m;
    parallelChunks(std::size_t(g.nz), threads, [&](std::size_t b, std::size_t e) {
        Accum acc;
        for (std::size_t z = b; z < e; ++z)
            for (std::size_t y = 0; y < std::size_t(g.ny); ++y)
                for (std::size_t x = 0; x < nx; ++x) {
                    const std::size_t i = x + y * nx + z * slice;
                    const int label = ds.labels[i];
                    const std::uint8_t f = an.flags[i];
                    // Region volumes count only voxels that hold density in the data set. Removed
                    // bone keeps its density there, so it counts in the total as well as in the
                    // removed share.
                    if (ds.density[i] > 0) {
                        const int r = an.region[i];
                        ++acc.regionTotal[r];
                        if (removed[i]) {
                            ++acc.regionRemoved[r];
                            if (f & kSinodural) acc.sinodural = true;
                        }
                    }
                    // These landmarks are tested before the critical-label filter, because lumen
                    // and antrum are air and would be skipped by it.
                    if (f & (kTegmen | kLateralCanal | kCanalLumen | kAntrumAir)) {
                        const double d = distAt(i);
                        if (f & kTegmen) acc.tegmen = std::min(acc.tegmen, d);
                        if (f & kLateralCanal) acc.lateralCanal = std::min(acc.lateralCanal, d);
                        if (f & kCanalLumen) acc.lumen = std::min(acc.lumen, d);
                        if (f & kAntrumAir) acc.antrum = std::min(acc.antrum, d);
                    }
                    if (!isCritical(label)) continue;
                    ++acc.voxels[label];
                    acc.minDist[label] = std::min(acc.minDist[label], distAt(i));
                    if (dist.empty() || dist[i] > 0.21f) continue;  // no removed neighbour
                    // Each removed neighbour across a face adds that face's area. With a spacing
                    // of 0.2 mm on all axes, two removed neighbours add 2 * 0.04 = 0.08 mm2. The
                    // bounds tests keep an index at the grid's edge from wrapping into the next
                    // row or slice.
                    double faces = 0;
                    if (x > 0 && removed[i - 1]) faces += faceX;
                    if (x + 1 < nx && removed[i + 1]) faces += faceX;
                    if (y > 0 && removed[i - nx]) faces += faceY;
                    if (y + 1 < std::size_t(g.ny) && removed[i + nx]) faces += faceY;
                    if (z > 0 && removed[i - slice]) faces += faceZ;
                    if (z + 1 < std::size_t(g.nz) && removed[i + slice]) faces += faceZ;
                    acc.exposedMm2[label] += faces;
                }
        // Each chunk fills its own Accum and takes the lock once at its end, so the voxel loop
        // runs without contention.
        std::lock_guard lock(m);
        total.merge(acc);
    });

    const auto violationsOf = [&](int label) {
        std::vector<double> t;
        if (rec)
            for (const Violation& v : rec->violations)
                if (v.label == label) t.push_back(v.timeS);
        return t;
    };
    for (const StructureInfo& s : assessedStructures()) {
        StructureResult r;
        r.label = s.label;
        r.name = s.name;
        r.voxels = total.voxels[s.label];
        // A structure with no voxels in the labels keeps infinity here, so it reads as Intact with
        // a voxel count of 0.
        r.remainingMm = total.minDist[s.label];
        r.exposedMm2 = total.exposedMm2[s.label];
        r.status = statusFromRemaining(r.remainingMm);
        r.violationTimesS = violationsOf(s.label);
        // A recorded contact overrides the distance, so a violated structure no longer reads as
        // Exposed or Skeletonised in the checks below.
        if (!r.violationTimesS.empty()) r.status = Status::Violated;
        // The recording's list may be shorter than the labels; a missing entry leaves the time at
        // 0.
        if (rec && std::size_t(s.label) < rec->nearTimeS.size())
            r.nearTimeS = rec->nearTimeS[std::size_t(s.label)];
        out.structures.push_back(r);
    }
    for (int r = 0; r < kRegionCount; ++r)
        out.regions.push_back({Region(r), double(total.regionRemoved[r]) * ds.voxelMm3(),
                               double(total.regionTotal[r]) * ds.voxelMm3()});
    out.tegmenRemainingMm = total.tegmen;
    out.lateralCanalRemainingMm = total.lateralCanal;
    out.canalLumenGapMm = total.lumen;
    out.hiddenFromLateralShare = hiddenFromLateral(ds, removed, threads);
    // Returns a reference into out.structures, and several are held below, so nothing may be added
    // to that vector from here on.
    const auto structure = [&](int label) -> const StructureResult& {
        for (const StructureResult& s : out.structures)
            if (s.label == label) return s;
        return out.structures.front();
    };
    out.sinusRemainingMm = structure(kSinus).remainingMm;

    // ---- checklist
    const auto add = [&](const char* key, const char* item, double weight, bool met, std::string detail) {
        // Points start at 0 and are filled in by the scoring loops, once every item is known.
        out.checklist.push_back({key, item, met, weight, 0.0, std::move(detail)});
    };
    // One voxel step along the coarsest axis, plus a little for rounding. Spacings of 0.2, 0.2 and
    // 0.5 mm give 0.501, so removed voxels directly beside the antrum's air count as opening it.
    const double reach = double(std::max({g.sx, g.sy, g.sz})) + 1e-3;
    // an.count is indexed by bit position, not by flag value: kAntrumAir is 4, which is bit 2. The
    // same holds for the counts read below.
    const bool antrumFound = an.count[2] > 0;
    add("antrum_opened", "Antrum opened", 20, antrumFound && total.antrum <= reach,
        !antrumFound            ? "the antrum was not found in the data set"
        : total.antrum <= reach ? "removed bone reaches the antrum's air"
                                : "bone left over the antrum: " + mm(total.antrum));
    const StructureResult& sinus = structure(kSinus);
    // Only the band from 0.3 mm up to but not including 1.0 mm passes. Too much bone left fails
    // just as exposure does.
    add("sinus_skeletonised", "Sigmoid sinus skeletonised, not exposed", 10,
        sinus.status == Status::Skeletonised,
        std::string("remaining bone ") + mm(sinus.remainingMm) + ", " + statusName(sinus.status));
    const bool tegmenFound = an.count[4] > 0;
    // The remaining bone is measured at the tegmen's voxels only, but a contact anywhere on the
    // dura fails the item.
    const bool duraViolated = structure(kDura).status == Status::Violated;
    add("tegmen_skeletonised", "Tegmen (dura over the mastoid) skeletonised, not exposed", 10,
        tegmenFound && !duraViolated && statusFromRemaining(total.tegmen) == Status::Skeletonised,
        !tegmenFound ? "the tegmen was not found in the data set"
                     : "remaining bone " + mm(total.tegmen) + (duraViolated ? ", dura violated" : ""));
    const bool angleFound = an.count[6] > 0;
    add("sinodural_angle", "Sinodural angle opened", 10, total.sinodural,
        !angleFound       ? "the sinodural angle was not found in the data set"
        : total.sinodural ? "bone removed within 2 mm of both the sinus and the tegmen"
                          : "no bone removed where the sinus meets the tegmen");
    const StructureResult& innerEar = structure(kInnerEar);
    const bool lcFound = an.count[5] > 0;
    // Accepts 0.3 to 1.5 mm, a wider band than Skeletonised: 1.2 mm passes here although its
    // status would be Thinned. Infinity fails, so an undrilled ear does not pass.
    const bool lcMet = lcFound && total.lateralCanal <= kLateralCanalIdentifiedMm &&
                       total.lateralCanal >= 0.3 && innerEar.status != Status::Violated;
    add("lateral_canal_identified", "Lateral semicircular canal identified, not exposed", 10, lcMet,
        !lcFound
            ? "the lateral canal was not found in the data set"
            : "remaining bone " + mm(total.lateralCanal) + (total.lateralCanal < 0.3 ? ", exposed" : "") +
                  (innerEar.status == Status::Violated ? ", inner ear violated" : ""));
    const StructureResult& nerve = structure(kNerve);
    add("facial_nerve_safe", "Facial nerve not exposed, not violated", 12,
        nerve.status != Status::Exposed && nerve.status != Status::Violated,
        std::string("remaining bone ") + mm(nerve.remainingMm) + ", " + statusName(nerve.status));
    const bool lumenFound = an.count[1] > 0;
    // An undrilled ear passes with an infinite gap, but the scoring below then gives the item no
    // points.
    add("canal_wall_intact", "Posterior canal wall intact", 8, lumenFound && total.lumen >= kCanalWallMm,
        !lumenFound ? "the external canal was not found in the data set"
                    : "bone between the cavity and the canal: " + mm(total.lumen));
    bool ossiclesSafe = true;
    std::string touched;
    for (int l : {kMalleus, kIncus, kStapes}) {
        const StructureResult& s = structure(l);
        if (s.status == Status::Exposed || s.status == Status::Violated) {
            ossiclesSafe = false;
            touched += (touched.empty() ? "" : ", ") + s.name + " " + statusName(s.status);
        }
    }
    add("ossicles_untouched", "Ossicles not touched", 8, ossiclesSafe,
        ossiclesSafe ? "malleus, incus and stapes untouched" : touched);
    std::ostringstream share;
    share.setf(std::ios::fixed);
    share.precision(1);
    share << 100.0 * out.hiddenFromLateralShare << " % of the removed bone lies under remaining bone";
    // The count is tested first because an empty mask also has a hidden share of 0 and would
    // otherwise pass.
    add("saucerised", "Cavity saucerised", 6,
        removedCount > 0 && out.hiddenFromLateralShare <= kSaucerHiddenShare,
        removedCount == 0 ? "no cavity" : share.str());
    bool anyViolated = false, anyExposed = false;
    for (const StructureResult& s : out.structures) {
        anyViolated = anyViolated || s.status == Status::Violated;
        anyExposed = anyExposed || s.status == Status::Exposed;
    }
    // With a recording only contacts fail this item, so an exposed but untouched structure still
    // passes. Without one no status can be Violated, and exposure is used instead.
    if (rec)
        add("no_violation", "No critical structure violated", 6, !anyViolated,
            anyViolated ? std::to_string(rec->violations.size()) + " contact(s) of the spinning bur"
                        : "no contact of the spinning bur with a critical structure");
    else
        add("no_violation", "No critical structure violated", 6, !anyExposed,
            anyExposed ? "a critical structure is exposed (no recording: exposure stands for contact)"
                       : "no critical structure exposed (no recording to show contacts)");

    // ---- score: the dissection items earn their weight; the safety items earn theirs in proportion
    // to how far the dissection went, so leaving the bone untouched scores nothing
    double achieved = 0, achievable = 0;
    // The five dissection items weigh 20 + 10 + 10 + 10 + 10 = 60 and the other five 40, which
    // makes 100. An unmet item still counts in achievable, even when its region was not found.
    for (ChecklistItem& c : out.checklist) {
        const bool dissection = c.key == "antrum_opened" || c.key == "sinus_skeletonised" ||
                                c.key == "tegmen_skeletonised" || c.key == "sinodural_angle" ||
                                c.key == "lateral_canal_identified";
        if (!dissection) continue;
        achievable += c.weight;
        if (c.met) achieved += c.weight, c.points = c.weight;
    }
    const double progress = achievable > 0 ? achieved / achievable : 0.0;
    double score = achieved;
    // The keys excluded here must match the dissection keys above; a key missing from one list
    // would be scored by the wrong rule.
    for (ChecklistItem& c : out.checklist)
        if (c.points == 0 && c.met && c.key != "antrum_opened" && c.key != "sinus_skeletonised" &&
            c.key != "tegmen_skeletonised" && c.key != "sinodural_angle" &&
            c.key != "lateral_canal_identified") {
            // If only the antrum item is met among the dissection items, progress is 20 / 60, so
            // the nerve item's 12 points become 4. With all five safety items met the score is 20
            // + 13.33, rounded to 33.3.
            c.points = c.weight * progress;
            score += c.points;
        }
    out.score = std::round(score * 10.0) / 10.0;

    if (rec) out.recording = *rec;
    // The comparison is reported beside the score and does not change it.
    if (referenceRemoved) out.reference = compareWithReference(ds, removed, *referenceRemoved, threads);
    out.notes = an.notes;
    if (rec && !rec->matchesSession)
        out.notes.push_back("the replayed recording does not end in this session's volume");
    return out;
}

}  // namespace tsr::assessment
