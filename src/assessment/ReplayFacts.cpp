/*
 * Replays a recorded session and gathers facts about it: drilling time, contacts and time close to
 * critical structures, bone removed out of sight, and a timeline. The recording, volume and meshes
 * are loaded and checked first, then a map from each voxel to its nearest critical voxel is built,
 * and an observer follows the replay step by step. Distances are measured at every step in drill
 * mode, but removal is found only at intervals, by comparing the live density with the data set's
 * inside the region the head swept. The observer reads the same volume the replay cuts, and must
 * be finished after the last step before its facts are complete.
 */
#include "assessment/ReplayFacts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "drilling/DrillMesh.h"
#include "drilling/DrillingTool.h"
#include "simulation/Recording.h"
#include "simulation/Replay.h"
#include "volume/VolumeData.h"

namespace tsr::assessment {
namespace {

constexpr std::uint64_t kScanEvery = 50;  // steps between looks at what was removed (50 ms)
constexpr float kContactMm = 0.2f;        // the head's samples read a voxel within one voxel
constexpr float kNearMm = 1.0f;
constexpr float kSpinning = 1.0f;                       // spin speed (of 100) that counts as running
constexpr float kPastHeadMm = 0.3f, kRayStepMm = 0.2f;  // as the program's own outline test
constexpr std::size_t kTimelineSamples = 1500;
constexpr std::uint64_t kNearScanEvery = 10;  // steps between looks at every structure near the bur
constexpr int kDrillMode = 1;

// Keeps references only, so the data set, volume, nearest map and facts must outlive it. Labels
// index arrays of 16 entries and bits of a mask, so critical labels have to stay below 16.
class FactsObserver : public StepObserver {
public:
    FactsObserver(const Dataset& ds, VolumeData& volume, const std::vector<std::uint32_t>& nearest,
                  double durationS, RecordingFacts& facts)
        : ds_(ds), volume_(volume), nearest_(nearest), f_(facts) {
        f_.nearTimeS.assign(16, 0.0);
        // A 600 s recording gets a sample each 0.4 s; below 150 s the floor of 0.1 s applies and
        // there are fewer than kTimelineSamples.
        bucketS_ = std::max(0.1, durationS / double(kTimelineSamples));
        bucketEnd_ = bucketS_;
        contact_.fill(false);
    }

    // Measures at the step's final pose, widens the swept boxes, and only then looks for removed
    // voxels, so the look covers this step too.
    void stepDone(std::uint64_t step, const StepInput& in, const SimSnapshot& st) override {
        // The baseline is taken at the first step, not in the constructor, so it shows the volume
        // as the replay has it by then. Voxels already missing count towards the removed volume
        // but are neither seen nor hidden.
        if (removed_.empty()) start();
        const double t = double(step + 1) * Simulation::kStepSeconds;
        const Grid& g = ds_.grid;
        const bool drillMode = in.mode == kDrillMode && st.active;
        const bool spinning = drillMode && st.spinSpeed >= kSpinning;
        // lastBur_ starts at -1, so the first bur is not counted as a change.
        if (lastBur_ >= 0 && in.settings.burIndex != lastBur_) ++f_.burChanges;
        lastBur_ = in.settings.burIndex;
        if (spinning) {
            f_.drillingS += Simulation::kStepSeconds;
            // Turns the eye's forward and up axes into the volume frame. Each spinning step
            // overwrites the last, so the facts end up with the view of the final one.
            const Vector3 d = rotateVector(in.viewInverse, Vector3(0, 0, -1)).normalised();
            const Vector3 u = rotateVector(in.viewInverse, Vector3(0, 1, 0)).normalised();
            for (int a = 0; a < 3; ++a) f_.viewDir[a] = d[a], f_.viewUp[a] = u[a];
            f_.hasView = true;
        }
        const float centre[3] = {st.proxy.x() * kVolumeExtentMm, st.proxy.y() * kVolumeExtentMm,
                                 st.proxy.z() * kVolumeExtentMm};
        const float radius = st.burRadius * kVolumeExtentMm;
        std::array<bool, 16> touching{};
        if (drillMode) {
            int label = 0;
            // Leaves label at 0 when the volume has no critical structure, and the checks below
            // are then skipped.
            const float surface = surfaceDistance(centre, radius, &label);
            if (label > 0) {
                // Counts with the drill stopped as well; near time and contacts need it spinning.
                if (surface < bucketMin_) bucketMin_ = surface, bucketLabel_ = label;
                if (spinning && surface <= kNearMm) {
                    // every structure within 1 mm, not only the nearest (the sinus lies in the dura)
                    if (step >= nextNearScan_) {
                        nearMask_ = structuresNear(centre, radius);
                        // The scan is costly, so its mask serves 10 steps: one made at step 100 is
                        // used up to step 109.
                        nextNearScan_ = step + kNearScanEvery;
                    }
                    // The nearest structure is known afresh at each step, so it is added even when
                    // the kept mask is too old to have it.
                    nearMask_ |= 1u << label;
                    // A step close to two structures adds its time to both, so the sum over
                    // structures can exceed the drilling time.
                    for (int l = 0; l < 16; ++l)
                        if (nearMask_ & (1u << l)) f_.nearTimeS[std::size_t(l)] += Simulation::kStepSeconds;
                }
                if (spinning && surface <= kContactMm) {
                    touching[std::size_t(label)] = true;
                    // Logged only when the previous step did not touch this structure: a contact
                    // held over steps 5 to 20 is one violation, and letting go and touching again
                    // makes a second.
                    if (!contact_[std::size_t(label)]) f_.violations.push_back({label, t});
                }
            }
            bucketDrilling_ = bucketDrilling_ || spinning;
            // the region the head swept since the last look
            const float s[3] = {g.sx, g.sy, g.sz};
            const int n[3] = {g.nx, g.ny, g.nz};
            for (int a = 0; a < 3; ++a) {
                // Bounds are half open, with two voxels to spare on each side. At 0.1 mm voxels, a
                // centre at 10 mm and radius 1.03 mm give 87 to 113.
                const int lo = std::clamp(int(std::floor((centre[a] - radius) / s[a])) - 2, 0, n[a]);
                const int hi = std::clamp(int(std::ceil((centre[a] + radius) / s[a])) + 2, 0, n[a]);
                pending_.lo[a] = std::min(pending_.lo[a], lo), pending_.hi[a] = std::max(pending_.hi[a], hi);
                ever_.lo[a] = std::min(ever_.lo[a], lo), ever_.hi[a] = std::max(ever_.hi[a], hi);
            }
        }
        // Replaced even outside drill mode, which ends every contact.
        contact_ = touching;
        // An undo can bring back voxels from much earlier, so the next look must cover everything
        // swept so far, not just the latest region.
        if (in.undo) undone_ = true;
        if ((step + 1) % kScanEvery == 0) look(in, centre, radius);
        if (t >= bucketEnd_) {
            // Brings removedCount_ up to date before it is sampled. If the regular look has just
            // run, the pending box is empty and this one costs nothing.
            look(in, centre, radius);
            TimelineSample sample;
            sample.timeS = t;
            sample.distanceMm = bucketLabel_ > 0 ? bucketMin_ : std::numeric_limits<float>::infinity();
            sample.label = bucketLabel_;
            sample.removedMm3 = double(removedCount_) * ds_.voxelMm3();
            sample.drilling = bucketDrilling_;
            f_.timeline.push_back(sample);
            // The half step absorbs rounding in t; without it a bucket could run one step too
            // long.
            bucketEnd_ = t + bucketS_ - 0.5 * Simulation::kStepSeconds;
            bucketMin_ = std::numeric_limits<float>::infinity();
            bucketLabel_ = 0;
            bucketDrilling_ = false;
        }
        // Kept for finish(), which has no step of its own to look from.
        lastIn_ = in;
        lastCentre_[0] = centre[0], lastCentre_[1] = centre[1], lastCentre_[2] = centre[2];
        lastRadius_ = radius;
    }

    // Call once, after the last step: it catches what was removed since the last look and then
    // works out the share, which is 0 when nothing was removed.
    void finish() {
        if (!removed_.empty()) look(lastIn_, lastCentre_, lastRadius_);
        const std::uint64_t all = f_.removedSeen + f_.removedHidden;
        f_.outOfSightShare = all ? double(f_.removedHidden) / double(all) : 0.0;
    }

private:
    void start() {
        removed_.assign(ds_.voxels(), 0);
        const float* d = volume_.density();
        for (std::size_t i = 0; i < removed_.size(); ++i) {
            removed_[i] = isRemoved(ds_.density[i], valueToByte(d[i]));
            removedCount_ += removed_[i];
        }
        resetBox(pending_);
        resetBox(ever_);
    }
    // Inside out on purpose: lo at the far end and hi at 0, so the first min and max take over the
    // real bounds.
    void resetBox(Box& b) const {
        b.lo[0] = ds_.grid.nx, b.lo[1] = ds_.grid.ny, b.lo[2] = ds_.grid.nz;
        b.hi[0] = b.hi[1] = b.hi[2] = 0;
    }

    // Looks up the nearest critical voxel for the voxel holding the centre, then measures from the
    // exact centre to that voxel's centre. This keeps the result smooth between voxels and avoids
    // a search at every step.
    float surfaceDistance(const float centre[3], float radius, int* label) const {
        const Grid& g = ds_.grid;
        // A centre outside the volume uses the closest edge voxel's entry, while the distance
        // still starts from the true position.
        const int x = std::clamp(int(centre[0] / g.sx), 0, g.nx - 1);
        const int y = std::clamp(int(centre[1] / g.sy), 0, g.ny - 1);
        const int z = std::clamp(int(centre[2] / g.sz), 0, g.nz - 1);
        const std::size_t i =
            std::size_t(x) + std::size_t(g.nx) * (std::size_t(y) + std::size_t(g.ny) * std::size_t(z));
        const std::uint32_t j = nearest_[i];
        // The largest index stands for no critical voxel at all; label is left as the caller set
        // it.
        if (j == std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<float>::infinity();
        *label = ds_.labels[j];
        const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
        const float q[3] = {(float(j % nx) + 0.5f) * g.sx, (float(j / nx % ny) + 0.5f) * g.sy,
                            (float(j / (nx * ny)) + 0.5f) * g.sz};
        const float dx = centre[0] - q[0], dy = centre[1] - q[1], dz = centre[2] - q[2];
        return std::max(0.0f, std::sqrt(dx * dx + dy * dy + dz * dz) - radius);
    }

    // The critical structures with a voxel centre within kNearMm of the head's surface, as label bits.
    std::uint32_t structuresNear(const float centre[3], float radius) const {
        const Grid& g = ds_.grid;
        const float reach = radius + kNearMm;
        const float s[3] = {g.sx, g.sy, g.sz};
        const int n[3] = {g.nx, g.ny, g.nz};
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::clamp(int(std::floor((centre[a] - reach) / s[a])), 0, n[a]);
            // One more than the last voxel, because the loops stop before hi.
            hi[a] = std::clamp(int(std::ceil((centre[a] + reach) / s[a])) + 1, 0, n[a]);
        }
        std::uint32_t mask = 0;
        for (int z = lo[2]; z < hi[2]; ++z)
            for (int y = lo[1]; y < hi[1]; ++y)
                for (int x = lo[0]; x < hi[0]; ++x) {
                    const int l =
                        ds_.labels[std::size_t(x) +
                                   std::size_t(g.nx) * (std::size_t(y) + std::size_t(g.ny) * std::size_t(z))];
                    // The bound on l comes before the shift, and a structure already found is not
                    // measured again.
                    if (l >= 16 || !isCritical(l) || (mask & (1u << l))) continue;
                    const float dx = (float(x) + 0.5f) * g.sx - centre[0],
                                dy = (float(y) + 0.5f) * g.sy - centre[1],
                                dz = (float(z) + 0.5f) * g.sz - centre[2];
                    if (dx * dx + dy * dy + dz * dz <= reach * reach) mask |= 1u << l;
                }
        return mask;
    }

    // Bone that was there at the start and has not been drilled away; other structures do not
    // count as blocking the view.
    bool remainingBone(std::size_t i, const float* density) const {
        return ds_.labels[i] == 1 && ds_.density[i] > 0 &&
               !isRemoved(ds_.density[i], valueToByte(density[i]));
    }

    // Remaining bone between a voxel just removed and the eye, past the head that removed it.
    bool hidden(const float p[3], const float eye[3], const float centre[3], float radius,
                const float* density) const {
        float u[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
        const float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        // Also true for NaN, so a broken eye position never reaches the division.
        if (!(len > 0.0f)) return false;
        for (float& c : u) c /= len;
        const float pc[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        const float b = u[0] * pc[0] + u[1] * pc[1] + u[2] * pc[2];
        const float disc = b * b - (pc[0] * pc[0] + pc[1] * pc[1] + pc[2] * pc[2] - radius * radius);
        // The far crossing of the ray with the head's sphere. For radius 1, a voxel 0.5 below the
        // centre and the eye straight above: b is -0.5, disc is 1 and the exit lies at 1.5, so
        // with kPastHeadMm the search starts at 1.8. If the ray misses the sphere, it starts at
        // 0.3.
        const float exit = disc > 0.0f ? std::max(0.0f, -b + std::sqrt(disc)) : 0.0f;
        const Grid& g = ds_.grid;
        for (float t = exit + kPastHeadMm; t < len; t += kRayStepMm) {
            const float q[3] = {p[0] + t * u[0], p[1] + t * u[1], p[2] + t * u[2]};
            const int x = int(std::floor(q[0] / g.sx)), y = int(std::floor(q[1] / g.sy)),
                      z = int(std::floor(q[2] / g.sz));
            // The volume is a box, so a ray that has left it cannot come back in.
            if (x < 0 || y < 0 || z < 0 || x >= g.nx || y >= g.ny || z >= g.nz) return false;
            if (remainingBone(std::size_t(x) +
                                  std::size_t(g.nx) * (std::size_t(y) + std::size_t(g.ny) * std::size_t(z)),
                              density))
                return true;
        }
        return false;
    }

    // Finds voxels whose removed state changed since the last look and sorts the new ones into
    // seen and hidden. The eye and head are those of the moment of the look, not of the step that
    // cut the voxel.
    void look(const StepInput& in, const float centre[3], float radius) {
        // Copied before the reset below, which would otherwise empty it.
        const Box box = undone_ ? ever_ : pending_;
        undone_ = false;
        resetBox(pending_);
        if (box.empty()) return;
        const Grid& g = ds_.grid;
        const float* density = volume_.density();
        const Vector3 e = transformPoint(in.viewInverse, Vector3());
        const float eye[3] = {e.x() * kVolumeExtentMm, e.y() * kVolumeExtentMm, e.z() * kVolumeExtentMm};
        const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
        for (int z = box.lo[2]; z < box.hi[2]; ++z)
            for (int y = box.lo[1]; y < box.hi[1]; ++y)
                for (int x = box.lo[0]; x < box.hi[0]; ++x) {
                    const std::size_t i = std::size_t(x) + nx * (std::size_t(y) + ny * std::size_t(z));
                    // Nothing was there to remove.
                    if (ds_.density[i] == 0) continue;
                    const std::uint8_t now = isRemoved(ds_.density[i], valueToByte(density[i]));
                    if (now == removed_[i]) continue;
                    removed_[i] = now;
                    // Restored by an undo: the removed volume shrinks, but the seen and hidden
                    // counts stay, so drilling the voxel again counts it again.
                    if (!now) {
                        --removedCount_;
                        continue;
                    }
                    ++removedCount_;
                    const float p[3] = {(float(x) + 0.5f) * g.sx, (float(y) + 0.5f) * g.sy,
                                        (float(z) + 0.5f) * g.sz};
                    if (hidden(p, eye, centre, radius, density))
                        ++f_.removedHidden;
                    else
                        ++f_.removedSeen;
                }
    }

    const Dataset& ds_;
    VolumeData& volume_;
    const std::vector<std::uint32_t>& nearest_;
    RecordingFacts& f_;
    // One flag per voxel as of the last look; empty until the first step, which is how stepDone
    // and finish tell whether anything was replayed.
    std::vector<std::uint8_t> removed_;
    std::size_t removedCount_ = 0;
    // pending_ is cleared at each look, ever_ only grows.
    Box pending_, ever_;
    bool undone_ = false;
    int lastBur_ = -1;
    std::array<bool, 16> contact_{};
    std::uint64_t nextNearScan_ = 0;
    std::uint32_t nearMask_ = 0;
    double bucketS_ = 0.1, bucketEnd_ = 0.0;
    float bucketMin_ = std::numeric_limits<float>::infinity();
    int bucketLabel_ = 0;
    bool bucketDrilling_ = false;
    StepInput lastIn_;
    float lastCentre_[3] = {0, 0, 0}, lastRadius_ = 0;
};

}  // namespace

// On failure returns false with a message in *error, which must not be null, and leaves out
// untouched.
bool replayFacts(const Dataset& ds, const ReplaySetup& setup, const std::vector<std::uint8_t>& session,
                 RecordingFacts& out, std::string* error) {
    Recording recording;
    if (const RecordingResult r = readRecordingFile(setup.recordingPath, ds.version, recording); !r) {
        *error = r.message;
        return false;
    }
    const StartVolume& start = recording.header.start;
    if (start.dimX != ds.grid.nx || start.dimY != ds.grid.ny || start.dimZ != ds.grid.nz) {
        *error = setup.recordingPath + " was recorded on a volume of other dimensions";
        return false;
    }
    VolumeData volume;
    if (VolumeResult r = volume.loadVolumeInfo(setup.dataDir + "/test_info.vdf"); !r) {
        *error = "cannot load the label volume: " + r.message;
        return false;
    }
    if (VolumeResult r = volume.loadBoneData(setup.dataDir + "/" + kDatasetBoneFile); !r) {
        *error = "cannot load the bone volume: " + r.message;
        return false;
    }
    if (std::size_t(volume.voxelCount()) != ds.voxels()) {
        *error = "the data set changed while it was read";
        return false;
    }
    DrillingTool drill;
    DrillMeshSet meshes;
    if (const LoadResult read = loadDrillMeshSet(meshes, setup.dataDir + "/PolygonData/"); !read) {
        *error = "cannot load the drill meshes: " + read.message;
        return false;
    }
    drill.setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
                    std::move(meshes.flutedBur));
    // volume is declared before drill and so outlives the tool that is given its address.
    drill.setVolume(&volume);

    // distance to the nearest critical structure with its voxel, for the bur's proximity each step
    std::vector<std::uint8_t> critical(ds.voxels());
    for (std::size_t i = 0; i < critical.size(); ++i) critical[i] = isCritical(ds.labels[i]);
    std::vector<std::uint32_t> nearest;
    distanceToMask(ds.grid, critical, setup.threads, &nearest);
    critical = {};

    RecordingFacts facts;
    facts.durationS = double(recording.endStep) * Simulation::kStepSeconds;
    // Built after durationS is known, as the timeline's bucket length comes from it. The observer
    // writes straight into facts, which must not be moved before finish().
    FactsObserver observer(ds, volume, nearest, facts.durationS, facts);
    ReplayOptions options;
    options.observer = &observer;
    options.every = 1000;
    options.progress = [&](const Simulation& sim) {
        // An empty recording has no end step to divide by.
        if (setup.progress && recording.endStep > 0)
            setup.progress(double(sim.stepCount()) / double(recording.endStep));
        return !(setup.cancelled && setup.cancelled());
    };
    const ReplayResult result = replayRecording(recording, ds.density, drill, volume, options);
    if (!result) {
        *error = "the replay of " + setup.recordingPath + " failed: " + result.message;
        return false;
    }
    observer.finish();
    facts.warnings = int(result.warnings.size());
    const float* d = volume.density();
    // A session of another size can't match and is not read; otherwise the loop stops at the first
    // byte that differs.
    facts.matchesSession = session.size() == ds.voxels();
    for (std::size_t i = 0; facts.matchesSession && i < session.size(); ++i)
        facts.matchesSession = valueToByte(d[i]) == session[i];
    out = std::move(facts);
    return true;
}

}  // namespace tsr::assessment
