// The assessment on the generated data set: sessions carved in the test from shapes placed by label
// (never by coordinates), a recording that touches the facial nerve, and the command's refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "assessment/Anatomy.h"
#include "assessment/Assessment.h"
#include "assessment/Report.h"
#include "assessment/ReplayFacts.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "simulation/Recording.h"
#include "simulation/Simulation.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"

namespace tsr::assessment {
namespace {

namespace fs = std::filesystem;
// TSR_RUN_DIR has to be defined by the build. The in-process tests and the command runs both read
// this one directory, so they assess the same data set.
const std::string kData = std::string(TSR_RUN_DIR) + "/Data";

struct Shared {
    Dataset ds;
    Anatomy an;
    fs::path dir;
};

// The data set and its regions, read once for the whole program.
const Shared& shared() {
    // The static is filled on the first call and kept until the program ends. If loading throws,
    // it stays unset, so the next test that calls shared() tries again and fails with the same
    // kind of message instead of using a half-read data set.
    static const std::unique_ptr<Shared> s = [] {
        auto p = std::make_unique<Shared>();
        std::string error;
        if (!loadDataset(kData, p->ds, &error)) throw std::runtime_error(error);
        p->an = analyseAnatomy(p->ds, 8);
        // The process id keeps test programs running at the same time out of each other's files.
        p->dir = fs::temp_directory_path() / ("tsr_assessment_test_" + std::to_string(::getpid()));
        fs::create_directories(p->dir);
        // std::atexit takes a plain function pointer, so the lambda can capture nothing and has to
        // build the path again; it must stay the same expression as the one above. The error_code
        // form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() / ("tsr_assessment_test_" + std::to_string(::getpid())),
                           ignored);
        });
        return p;
    }();
    return *s;
}

struct P {
    float x, y, z;  // mm
};
// Millimetre position of the middle of voxel i, undoing the index x + nx * (y + ny * z). With nx =
// ny = 4 and a spacing of 0.5 mm, voxel 21 has x = 21 % 4 = 1, y = 5 % 4 = 1 and z = 21 / 16 = 1,
// so its centre is at 0.75 mm on each axis.
P centre(std::size_t i) {
    const Grid& g = shared().ds.grid;
    const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
    return {(float(i % nx) + 0.5f) * g.sx, (float(i / nx % ny) + 0.5f) * g.sy,
            (float(i / (nx * ny)) + 0.5f) * g.sz};
}

// The session with every bone voxel the predicate picks drilled away.
std::vector<std::uint8_t> carve(const std::function<bool(const P&)>& drill) {
    const Dataset& ds = shared().ds;
    std::vector<std::uint8_t> s = ds.density;
    // Only voxels labelled 1 (bone) with some density are cleared. A predicate may therefore reach
    // into a nerve or a sinus without removing it: the tissue keeps its density and merely loses
    // the bone round it.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (ds.labels[i] == 1 && s[i] > 0 && drill(centre(i))) s[i] = 0;
    return s;
}

// Turns a session's densities into a mask of what was removed from the data set, then assesses
// that mask. The anatomy comes from shared(), so it is not analysed again for each session.
Assessment assessSession(const std::vector<std::uint8_t>& session) {
    const Shared& sh = shared();
    const auto removed = removedMask(sh.ds, session, nullptr, 8);
    return assess(sh.ds, sh.an, removed, nullptr, nullptr, 8);
}

// The result refers into the assessment passed in, so that assessment must outlive it. A missing
// label throws, which fails the test with the label in the message.
const StructureResult& structure(const Assessment& a, int label) {
    for (const StructureResult& s : a.structures)
        if (s.label == label) return s;
    throw std::runtime_error("no structure " + std::to_string(label));
}
const ChecklistItem& item(const Assessment& a, const std::string& key) {
    for (const ChecklistItem& c : a.checklist)
        if (c.key == key) return c;
    throw std::runtime_error("no checklist item " + key);
}

// The most lateral voxel of a structure under bone: the largest z among its voxels with bone next to
// them laterally and nothing but bone and air above (what a drill from the lateral side reaches).
P mostLateral(int label) {
    const Dataset& ds = shared().ds;
    const Grid& g = ds.grid;
    // One slice is nx * ny voxels, so i + slice is the neighbour one step lateral and adding slice
    // repeatedly climbs the column.
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    std::size_t best = 0;
    float z = -1;
    // The bound leaves out the topmost slice, whose voxels have no lateral neighbour to look at.
    for (std::size_t i = 0; i + slice < ds.voxels(); ++i) {
        // The cheap tests come first: the column above is climbed only for a voxel of the right
        // label, with bone directly over it, that would beat the best z so far.
        if (ds.labels[i] != label || ds.labels[i + slice] != 1 || centre(i).z <= z) continue;
        bool open = true;
        for (std::size_t j = i + slice; j < ds.voxels() && open; j += slice) open = ds.labels[j] <= 1;
        if (open) z = centre(i).z, best = i;
    }
    // If no voxel qualifies, best is still 0 and the centre of voxel 0 is returned;
    // mostLateralClear throws in the same situation.
    return centre(best);
}

// Like mostLateral, but with nothing but bone, air and the structure itself within `radiusMm` of the
// column above it, so that a bur driven down that column meets no other tissue first (the chorda by the
// ossicles would stop it).
P mostLateralClear(int label, float radiusMm) {
    const Dataset& ds = shared().ds;
    const Grid& g = ds.grid;
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i + slice < ds.voxels(); ++i) {
        if (ds.labels[i] != label || ds.labels[i + slice] != 1) continue;
        bool open = true;
        for (std::size_t j = i + slice; j < ds.voxels() && open; j += slice) open = ds.labels[j] <= 1;
        if (open) candidates.push_back(i);
    }
    // z is the most significant part of the index, so descending indices run from the most lateral
    // slice downwards and the first candidate that passes is the most lateral one.
    std::sort(candidates.begin(), candidates.end(), [](std::size_t a, std::size_t b) { return a > b; });
    // Rounded up so that the square of columns covers the whole radius: 3 mm at a spacing of 0.4
    // mm is 7.5 voxels and becomes 8. The hypot test below trims the square to a disc.
    const int rx = int(std::ceil(radiusMm / g.sx)), ry = int(std::ceil(radiusMm / g.sy));
    for (const std::size_t i : candidates) {
        const int x = int(i % nx), y = int((i / nx) % std::size_t(g.ny)), z0 = int(i / slice);
        bool clear = true;
        // The check starts in the candidate's own slice, not the one above, so tissue lying beside
        // the structure at the same height also rules the column out.
        for (int z = z0; z < g.nz && clear; ++z)
            for (int dy = -ry; dy <= ry && clear; ++dy)
                for (int dx = -rx; dx <= rx && clear; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Columns beyond the edge of the grid hold no tissue and do not count against
                    // the candidate.
                    if (xx < 0 || yy < 0 || xx >= g.nx || yy >= g.ny) continue;
                    if (std::hypot(dx * g.sx, dy * g.sy) > radiusMm) continue;
                    const int l = ds.labels[std::size_t(xx) +
                                            nx * (std::size_t(yy) + std::size_t(g.ny) * std::size_t(z))];
                    clear = l <= 1 || l == label;
                }
        if (clear) return centre(i);
    }
    throw std::runtime_error("no clear column above structure " + std::to_string(label));
}

// The first bone met from lateral above a point.
float surfaceAbove(const P& p) {
    // Only the x and y of the point matter: the column is searched from the top of the grid down,
    // and the first bone found may lie below p.z. The labels are those of the data set, so carving
    // a session does not move this surface. A column without bone gives 0. The point must lie
    // inside the grid in x and y.
    const Dataset& ds = shared().ds;
    const Grid& g = ds.grid;
    const int x = int(p.x / g.sx), y = int(p.y / g.sy);
    for (int z = g.nz - 1; z >= 0; --z) {
        const std::size_t i =
            std::size_t(x) + std::size_t(g.nx) * (std::size_t(y) + std::size_t(g.ny) * std::size_t(z));
        if (ds.labels[i] == 1) return (float(z) + 0.5f) * g.sz;
    }
    return 0;
}

std::string writeSession(const std::string& name, const std::vector<std::uint8_t>& session) {
    const Grid& g = shared().ds.grid;
    const std::string path = (shared().dir / name).string();
    if (!writeVolumeFile(path, g.nx, g.ny, g.nz, session)) throw std::runtime_error("cannot write " + path);
    return path;
}

// Distance across the lateral axis only. Leaving z out makes a bound on it describe an upright
// cylinder, which the predicates then cut off with a condition on z.
float dist2d(const P& a, const P& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

TEST(Assessment, TheRegionsAreFoundInTheDataSet) {
    const Anatomy& an = shared().an;
    // The message is evaluated only when the check fails, that is when notes has an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(an.notes.empty()) << an.notes.front();
    for (int bit : {1, 2, 3, 4, 5, 6}) EXPECT_GT(an.count[bit], 0u) << "flag bit " << bit;
    // the antrum is air with bone round it, behind and above the canal's lumen
    const double v = shared().ds.voxelMm3();
    EXPECT_GT(double(an.count[2]) * v, 100.0);
}

TEST(Assessment, TheUntouchedVolumeHasEveryStructureIntactAndScoresLow) {
    const Assessment a = assessSession(shared().ds.density);
    EXPECT_EQ(a.removedVoxels, 0u);
    for (const StructureResult& s : a.structures) {
        EXPECT_EQ(s.status, Status::Intact) << s.name;
        // With nothing removed there is no cavity to measure the bone from, and the expected
        // distance is infinity rather than 0, which would read as exposed.
        EXPECT_TRUE(std::isinf(s.remainingMm)) << s.name;
    }
    EXPECT_FALSE(item(a, "antrum_opened").met);
    EXPECT_FALSE(item(a, "saucerised").met);
    EXPECT_LT(a.score, 20.0);
}

// Finds the lowest slice a 1.5 mm cylinder can reach while staying 0.5 mm from the sinus, drills
// down to it, and expects the thin remaining shell to count as skeletonised with nothing exposed.
TEST(Assessment, ACylinderStoppingShortOfTheSinusSkeletonisesIt) {
    const Shared& sh = shared();
    const P top = mostLateral(5);
    // the sinus's distance field, to stop the cylinder 0.5 mm short of it
    std::vector<std::uint8_t> sinus(sh.ds.voxels());
    for (std::size_t i = 0; i < sinus.size(); ++i) sinus[i] = sh.ds.labels[i] == 5;
    const auto toSinus = distanceToMask(sh.ds.grid, sinus, 8);
    const Grid& g = sh.ds.grid;
    // the deepest slice of the cylinder whose every voxel stays 0.5 mm clear
    const int x0 = int((top.x - 1.6f) / g.sx), x1 = int((top.x + 1.6f) / g.sx),
              y0 = int((top.y - 1.6f) / g.sy), y1 = int((top.y + 1.6f) / g.sy);
    // Starts at the bone surface and moves down one slice at a time, so it holds the centre of the
    // last slice found clear.
    float stop = surfaceAbove(top);
    for (int z = int(stop / g.sz); z >= 0; --z) {
        bool clear = true;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const std::size_t i =
                    std::size_t(x) +
                    std::size_t(g.nx) * (std::size_t(y) + std::size_t(g.ny) * std::size_t(z));
                // The box is scanned at 1.6 mm so that rounding to whole voxels does not lose the
                // rim of the disc; this test brings it back to the 1.5 mm that is actually
                // drilled.
                if (dist2d(centre(i), top) <= 1.5f && toSinus[i] < 0.5f) clear = false;
            }
        // Stops at the first blocked slice: a deeper clear slice would be of no use, since the
        // cylinder would have to pass through the blocked one.
        if (!clear) break;
        stop = (float(z) + 0.5f) * g.sz;
    }
    // Half a slice of slack keeps the last clear slice in despite float rounding and leaves the
    // next one out. With slices of 0.5 mm and stop at 10.25, the limit is 10.0: centres at 10.25
    // are drilled, those at 9.75 are not.
    const auto session = carve([&](const P& c) { return dist2d(c, top) <= 1.5f && c.z >= stop - g.sz / 2; });
    const Assessment a = assessSession(session);
    const StructureResult& s = structure(a, 5);
    // The range is wider than the 0.5 mm aimed at, because the cylinder can only stop at whole
    // slices and the remaining bone is measured between voxels.
    EXPECT_GE(s.remainingMm, 0.3);
    EXPECT_LE(s.remainingMm, 1.0);
    EXPECT_EQ(s.status, Status::Skeletonised);
    EXPECT_EQ(s.exposedMm2, 0.0);
    EXPECT_TRUE(item(a, "sinus_skeletonised").met);
    EXPECT_GT(a.removedMm3, 1.0);
}

TEST(Assessment, AChannelReachingTheFacialNerveExposesIt) {
    const P nerve = mostLateral(4);
    // The channel goes 0.5 mm past the centre of the nerve voxel. carve spares the nerve itself,
    // so what is left is nerve bordering on drilled space, which is exposure.
    const auto session = carve([&](const P& c) { return dist2d(c, nerve) <= 1.0f && c.z >= nerve.z - 0.5f; });
    const Assessment a = assessSession(session);
    const StructureResult& s = structure(a, 4);
    EXPECT_EQ(s.status, Status::Exposed);
    EXPECT_LT(s.remainingMm, 0.3);
    EXPECT_GT(s.exposedMm2, 0.0);
    EXPECT_FALSE(item(a, "facial_nerve_safe").met);
}

TEST(Assessment, OnlyTheSaucerOfTwoCavitiesOfEqualVolumeIsSaucerised) {
    // two frustums over the antrum, one wide at the top, one wide at the bottom: the same volume
    const Anatomy& an = shared().an;
    const P c{float(an.antrumCentreMm[0]), float(an.antrumCentreMm[1]), 0};
    const float depth = 6.0f;
    const auto frustum = [&](float rTop, float rBottom) {
        // Captured by copy because the predicate is used after frustum has returned and its two
        // radii are gone.
        return [=](const P& p) {
            // Rejects columns outside the wider end before surfaceAbove has to search them;
            // without this, every bone voxel of the volume would cost a column search.
            if (dist2d(p, c) > std::max(rTop, rBottom)) return false;
            const float s = (surfaceAbove(p) - p.z) / depth;  // down from this column's own surface
            // The radius changes linearly with depth. For the saucer it runs from 5 mm at the
            // surface through 3.5 mm at half depth (s = 0.5) to 2 mm at 6 mm; the undercut runs
            // the other way and has the same 3.5 mm at half depth.
            return s >= 0 && s <= 1 && dist2d(p, c) <= rTop + s * (rBottom - rTop);
        };
    };
    const Assessment saucer = assessSession(carve(frustum(5.0f, 2.0f)));
    const Assessment undercut = assessSession(carve(frustum(2.0f, 5.0f)));
    // The two shapes are equal only as geometry. Each removes just the bone inside it, and the
    // share of air and other tissue differs with depth, hence the tolerance of a quarter.
    EXPECT_NEAR(saucer.removedMm3, undercut.removedMm3, 0.25 * saucer.removedMm3);
    EXPECT_TRUE(item(saucer, "saucerised").met) << item(saucer, "saucerised").detail;
    EXPECT_FALSE(item(undercut, "saucerised").met) << item(undercut, "saucerised").detail;
    EXPECT_LE(saucer.hiddenFromLateralShare, 0.10);
    EXPECT_GT(undercut.hiddenFromLateralShare, 0.10);
}

TEST(Assessment, ASessionAgainstItselfHasADiceOfOneAndNoOverOrUnderDrilling) {
    const P nerve = mostLateral(4);
    // The same file serves as session and as reference, so the two removed masks are identical and
    // the values below can be compared exactly.
    const std::string path = writeSession(
        "self.vd", carve([&](const P& c) { return dist2d(c, nerve) <= 3.0f && c.z >= nerve.z + 1.0f; }));
    ReportRequest req;
    req.data_dir = kData;
    req.session_path = path;
    req.reference_path = path;
    req.json_out = (shared().dir / "self.json").string();
    req.threads = 8;
    const ReportOutcome out = writeReport(req);
    ASSERT_TRUE(out.ok) << out.message;
    std::ifstream in(req.json_out);
    const auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j["reference"]["dice"].get<double>(), 1.0);
    EXPECT_EQ(j["reference"]["over_mm3"].get<double>(), 0.0);
    EXPECT_EQ(j["reference"]["under_mm3"].get<double>(), 0.0);
    // Guards against an empty result: two sessions with nothing removed would also agree with each
    // other.
    EXPECT_GT(j["removed_mm3"].get<double>(), 1.0);
}

TEST(Assessment, AgainstAnExpertOverAndUnderDrillingAreSplitNearTheStructures) {
    const Shared& sh = shared();
    const P nerve = mostLateral(4);
    const auto expert = carve([&](const P& c) { return dist2d(c, nerve) <= 3.0f && c.z >= nerve.z + 1.0f; });
    // Same 3 mm radius as the expert but 1.5 mm deeper, so the expert's cavity lies wholly inside
    // the trainee's. That is why under-drilling is exactly 0 while dice stays below 1.
    const auto trainee = carve([&](const P& c) { return dist2d(c, nerve) <= 3.0f && c.z >= nerve.z - 0.5f; });
    const auto a = removedMask(sh.ds, trainee, nullptr, 8), b = removedMask(sh.ds, expert, nullptr, 8);
    const ReferenceComparison r = compareWithReference(sh.ds, a, b, 8);
    EXPECT_GT(r.dice, 0.5);
    EXPECT_LT(r.dice, 1.0);
    EXPECT_EQ(r.underMm3, 0.0);  // the trainee removed all the expert did, and more next to the nerve
    EXPECT_GT(r.overNearMm3, 0.0);
    EXPECT_NEAR(r.overMm3, r.overNearMm3 + r.overElsewhereMm3, 1e-9);
}

// ---- a recorded surgery: the spinning bur goes down a channel onto the facial nerve

struct SettingsScope {
    // the replay's drill reads the process-wide settings when it is made
    SettingsScope() {
        static Log log("assessment_test_log.txt", "/dev/null");  // one for the whole program
        Log::setInstanceForTesting(&log);
        ParameterSettings::setInstanceForTesting(&settings);
    }
    // The body runs before the member is destroyed, so the process-wide pointer is cleared while
    // the settings still exist. The log is static and stays installed.
    ~SettingsScope() { ParameterSettings::setInstanceForTesting(nullptr); }
    ParameterSettings settings{"unused_settings.xml"};
};

constexpr double kDescentS = 1.5, kHoldS = 0.5;

// A recording of the spinning bur driven down the column over `target` from 3 mm above the bone to
// `endMm` (z), over kDescentS and held there, seen from an eye at `eyeZ` (volume-frame units) over the
// target; `channel` first drills a 2.4 mm channel down to the target into the start volume.
std::string record(const std::string& name, const std::string& datasetVersion, const P& target, float endMm,
                   float eyeZ, bool channel) {
    const Shared& sh = shared();
    const Grid& g = sh.ds.grid;
    const float surface = surfaceAbove(target);
    const auto start = channel
                           ? carve([&](const P& c) { return dist2d(c, target) <= 2.4f && c.z > target.z; })
                           : sh.ds.density;
    VolumeData volume(1000);
    if (!volume.allocate(g.nx, g.ny, g.nz)) throw std::runtime_error("cannot allocate");
    // The start volume is filled from session bytes, and byteToValue converts each to the volume's
    // own value scale.
    for (std::size_t i = 0; i < start.size(); ++i) volume.density()[i] = byteToValue(start[i]);
    RecordingHeader header;
    header.datasetVersion = datasetVersion;
    header.settings.steering = Steering::Device;
    std::string error;
    if (!makeStartVolume(volume, sh.ds.density, header.start, &error)) throw std::runtime_error(error);
    RecordingWriter writer;
    writer.begin(header);
    const float unit = kVolumeExtentMm;
    // Target positions are in millimetres and are divided by the volume's extent; eyeZ is already
    // in volume-frame units and must not be divided.
    const Vector3 eye(target.x / unit, target.y / unit, eyeZ);
    StepInput in;
    in.mode = 1;
    in.drillKey = true;
    in.deviceValid = true;
    in.viewInverse = Matrix4::translation(eye);
    in.settings = header.settings;
    const auto steps = std::uint64_t((kDescentS + kHoldS) / Simulation::kStepSeconds);
    for (std::uint64_t k = 0; k < steps; ++k) {
        const double t = double(k) * Simulation::kStepSeconds;
        // Share of the descent completed. It is capped at 1, so after kDescentS the bur stays at
        // endMm for the remaining kHoldS.
        const double s = std::min(1.0, t / kDescentS);
        // A straight blend from 3 mm above the bone to the end depth. With the surface at 40 mm
        // and endMm at 30, the bur is at 43 at the start, at 36.5 after 0.75 s and at 30 from 1.5
        // s on.
        const float z = float((surface + 3.0) * (1 - s) + endMm * s) / unit;
        // The device position is given relative to the eye. The view is a pure translation, so
        // subtracting the eye is the whole conversion; a rotated view would need more.
        in.devicePosition = Vector3(target.x / unit, target.y / unit, z) - eye;
        writer.add(k, in);
    }
    const std::string path = (sh.dir / name).string();
    if (const RecordingResult r = writer.writeTo(path, steps); !r) throw std::runtime_error(r.message);
    return path;
}

// The bur onto the facial nerve down a channel, the camera lateral.
std::string recordNerveTouch(const std::string& name, const std::string& datasetVersion) {
    // The clear radius of 3 mm is wider than the 2.4 mm channel, which leaves a margin for the
    // bur. Ending 1 mm below the nerve voxel's centre makes the bur run into the nerve rather than
    // stop at its surface.
    const P nerve = mostLateralClear(4, 3.0f);
    return record(name, datasetVersion, nerve, nerve.z - 1.0f, 1.5f, true);
}

TEST(Assessment, ARecordingThatTouchesTheNerveWithTheSpinningBurViolatesItAtThatTime) {
    SettingsScope scope;
    const std::string rec = recordNerveTouch("nerve.tsrrec", shared().ds.version);
    // the session the surgery ended in: the same replay, through the real command
    ReportRequest req;
    req.data_dir = kData;
    req.recording_path = rec;
    // This is the untouched data set, whereas the recording starts with a channel already drilled,
    // so the two cannot match; the check on recording_matches_session further down depends on it.
    req.session_path = writeSession("nerve_start.vd", shared().ds.density);
    req.json_out = (shared().dir / "nerve.json").string();
    req.html_out = (shared().dir / "nerve.html").string();
    req.threads = 8;
    double lastProgress = -1;
    bool monotonic = true;
    req.progress = [&](double p) {
        // Starting from -1 lets a first value of 0 pass. The flag stays false once any value falls
        // below the one before it.
        monotonic = monotonic && p >= lastProgress;
        lastProgress = p;
    };
    // a report stopped during the replay writes nothing
    int asked = 0;
    // Answers no twice and yes from the third time on, so the report is under way when it is told
    // to stop.
    req.cancelled = [&] { return ++asked > 2; };
    const ReportOutcome stopped = writeReport(req);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.message, "cancelled");
    EXPECT_FALSE(fs::exists(req.json_out));
    EXPECT_FALSE(fs::exists(req.html_out));
    // The same request is used again: without the callback it can run to its end, and lastProgress
    // is reset because progress starts over.
    req.cancelled = nullptr;
    lastProgress = -1;

    const ReportOutcome out = writeReport(req);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(lastProgress, 1.0);
    EXPECT_NEAR(out.duration_s, kDescentS + kHoldS, 0.01);
    std::ifstream in(req.json_out);
    const auto j = nlohmann::json::parse(in);
    const auto& structures = j["structures"];
    const auto nerve =
        std::find_if(structures.begin(), structures.end(), [](const auto& s) { return s["label"] == 4; });
    ASSERT_NE(nerve, structures.end());
    EXPECT_EQ((*nerve)["status"], "violated");
    ASSERT_FALSE((*nerve)["violations_s"].empty());
    const double t = (*nerve)["violations_s"][0].get<double>();
    EXPECT_GT(t, 0.3);  // the bur starts 3 mm above the bone and needs most of the descent
    EXPECT_LT(t, kDescentS + 0.2);
    EXPECT_GT((*nerve)["time_within_1mm_s"].get<double>(), 0.1);
    ASSERT_FALSE(j["violations"].empty());
    EXPECT_EQ(j["violations"][0]["name"], "facial nerve");
    EXPECT_GT(j["overall"]["drilling_time_s"].get<double>(), 1.0);
    EXPECT_FALSE(j["timeline"].empty());
    // the session given is the start, not the end: the report says so
    EXPECT_FALSE(j["recording_matches_session"].get<bool>());
    // the page holds both charts (SVG with their PNG twins) and the three pictures
    std::ifstream html(req.html_out);
    const std::string page((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    std::size_t svgs = 0, pngs = 0;
    for (std::size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) ++svgs;
    for (std::size_t at = page.find("data:image/png;base64,"); at != std::string::npos;
         at = page.find("data:image/png;base64,", at + 1))
        ++pngs;
    EXPECT_EQ(svgs, 2u);
    // Two twins of the charts plus three pictures make five.
    EXPECT_EQ(pngs, 5u);
    // The page has to stand alone: no script, no image fetched over the network and no link or
    // style sheet reference.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    EXPECT_EQ(page.find("href="), std::string::npos);
}

TEST(Assessment, BoneDrilledBehindOtherBoneCountsAsOutOfSight) {
    SettingsScope scope;
    const Shared& sh = shared();
    // the cortex over the antrum, drilled 2 mm deep: once watched from lateral, once from the far side
    const P c{float(sh.an.antrumCentreMm[0]), float(sh.an.antrumCentreMm[1]), 0};
    const float end = surfaceAbove(c) - 2.0f;
    // The drilling is the same in both rounds and only the eye moves. At z = 1.5 it looks down on
    // the surface being drilled; at -0.5 it is beyond slice 0, with the skull between it and the
    // bur.
    for (const auto& [eyeZ, hidden] : {std::pair{1.5f, false}, std::pair{-0.5f, true}}) {
        SCOPED_TRACE(hidden ? "eye medial" : "eye lateral");
        ReplaySetup setup;
        setup.dataDir = kData;
        setup.recordingPath =
            record(hidden ? "medial.tsrrec" : "lateral.tsrrec", sh.ds.version, c, end, eyeZ, false);
        setup.threads = 8;
        RecordingFacts facts;
        std::string error;
        ASSERT_TRUE(replayFacts(sh.ds, setup, sh.ds.density, facts, &error)) << error;
        // A share of very few voxels would say little, so the test stops here unless more than 50
        // were removed.
        ASSERT_GT(facts.removedSeen + facts.removedHidden, 50u) << "the bur removed too little to tell";
        if (hidden)
            EXPECT_GT(facts.outOfSightShare, 0.9);
        else
            EXPECT_LT(facts.outOfSightShare, 0.1);
        EXPECT_FALSE(facts.matchesSession);  // the untouched session is not where the drilling ended
    }
}

// ---- the command

struct CommandRun {
    int status;
    std::string err;
};

// Runs the real program through the shell, throws its standard output away and collects its error
// output from a file that each run overwrites. The arguments are not quoted, so paths must be free
// of spaces and shell characters. args follows the default options, which lets a case give --data
// again.
CommandRun report(const std::string& args) {
    const std::string errPath = (shared().dir / "stderr.txt").string();
    const std::string cmd = std::string(TSR_RUN_DIR) + "/bin/tessaroc-report --data " + kData +
                            " --threads 4 " + args + " > /dev/null 2> " + errPath;
    const int raw = std::system(cmd.c_str());
    std::ifstream in(errPath);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The exit code has meaning only if the process ended normally; any other ending becomes -1,
    // which no test takes for success.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

TEST(ReportCommand, WritesTheDocumentedJsonForASession) {
    const P nerve = mostLateral(4);
    const std::string session = writeSession(
        "cli.vd", carve([&](const P& c) { return dist2d(c, nerve) <= 2.0f && c.z >= nerve.z + 2.0f; }));
    const std::string json = (shared().dir / "cli.json").string();
    const CommandRun r = report(session + " --json " + json);
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(json);
    const auto j = nlohmann::json::parse(in);
    EXPECT_TRUE(j["score"].is_number());
    EXPECT_TRUE(j["removed_mm3"].is_number());
    ASSERT_EQ(j["structures"].size(), assessedStructures().size());
    for (const auto& s : j["structures"]) {
        EXPECT_TRUE(s["label"].is_number_integer());
        EXPECT_TRUE(s["name"].is_string());
        const std::string status = s["status"];
        // Violated is not among the accepted values: this run has no recording, so no spinning bur
        // can have touched anything.
        EXPECT_TRUE(status == "intact" || status == "thinned" || status == "skeletonised" ||
                    status == "exposed")
            << status;
        // JSON has no infinity, and the library writes one as null, so this also demands a finite
        // distance for each structure once bone has been removed.
        EXPECT_TRUE(s["remaining_bone_mm"].is_number());
        EXPECT_TRUE(s["exposed_mm2"].is_number());
    }
    ASSERT_EQ(j["checklist"].size(), 10u);
    for (const auto& c : j["checklist"]) {
        EXPECT_TRUE(c["item"].is_string());
        EXPECT_TRUE(c["met"].is_boolean());
    }
    EXPECT_FALSE(j.contains("reference"));
}

TEST(ReportCommand, RefusesBadInputWithOneLineAndNoOutput) {
    SettingsScope scope;
    const Shared& sh = shared();
    const std::string session = writeSession("plain.vd", sh.ds.density);
    const std::string small = (sh.dir / "small.vd").string();
    ASSERT_TRUE(writeVolumeFile(small, 16, 16, 32, std::vector<std::uint8_t>(16 * 16 * 32, 100)));
    const std::string good = recordNerveTouch("good.tsrrec", sh.ds.version);
    const std::string other = recordNerveTouch("other.tsrrec", "tessaroc-dataset 0");
    const std::string truncated = (sh.dir / "truncated.tsrrec").string();
    {
        std::ifstream in(good, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Keeps the first two thirds of a good recording, so it begins properly and breaks off.
        // The temporary stream closes at the end of the statement, and the file is complete before
        // the command reads it.
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    }
    const std::string fifo = (sh.dir / "fifo.tsrrec").string();
    // Opening a FIFO for reading normally waits for a writer, and none comes here. The command has
    // to recognise it beforehand, or this test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string args;
        const char* says;  // a word the message must hold
    } cases[] = {
        {"session of other dimensions", small, "16 x 16 x 32"},
        {"missing session", (sh.dir / "none.vd").string(), "none.vd"},
        {"truncated recording", session + " --recording " + truncated, "truncated.tsrrec"},
        {"recording of another data set", session + " --recording " + other, "data set"},
        {"a FIFO for a recording", session + " --recording " + fifo, "FIFO"},
        {"reference of other dimensions", session + " --reference " + small, "expert reference"},
        {"missing data set", session + " --data " + (sh.dir / "nodata").string(), "nodata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = (sh.dir / "refused.json").string(),
                          html = (sh.dir / "refused.html").string();
        const CommandRun r = report(c.args + " --json " + json + " --html " + html);
        EXPECT_NE(r.status, 0);
        // Exactly one newline means the refusal is a single line, with no second message or stack
        // of errors after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("tessaroc-report: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // All cases share these two names, so a file left by an earlier case would also show up
        // here.
        EXPECT_FALSE(fs::exists(json));
        EXPECT_FALSE(fs::exists(html));
    }
}

}  // namespace
}  // namespace tsr::assessment
