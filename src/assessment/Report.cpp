/*
 * Turns one ReportRequest into a written assessment. writeReport wraps run, which loads the data
 * set with its anatomy, reads the session and the optional reference, replays the optional
 * recording and hands the results to assess. The Assessment that comes back feeds both outputs,
 * the JSON text and the HTML page, and both are built in memory before a file is written. The data
 * set and its anatomy are shared between calls through one cache behind a mutex. The data set has
 * to come first, because sessions are checked against its grid.
 */
#include "assessment/Report.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include <nlohmann/json.hpp>

#include "assessment/Anatomy.h"
#include "assessment/Assessment.h"
#include "assessment/Html.h"
#include "assessment/Render.h"
#include "assessment/ReplayFacts.h"
#include "assessment/Volumes.h"
#include "settings/AtomicFile.h"

namespace tsr::assessment {
namespace {

using nlohmann::json;

// Rounds to three decimals: 1.23456 becomes 1235 and then 1.235. JSON has no NaN or infinity, so
// such a value is written as null, and a reader must expect null in the fields that pass through
// here.
json number(double v) {
    return std::isfinite(v) ? json(std::round(v * 1000.0) / 1000.0) : json(nullptr);
}

// The data set and its regions, kept for the next report of the same data set (the program assesses
// every surgery of a run on one data set).
struct Prepared {
    std::string dir, version;
    std::filesystem::file_time_type labelsTime, densityTime;
    std::shared_ptr<const Dataset> dataset;
    std::shared_ptr<const Anatomy> anatomy;
};

// Guards cache against concurrent reports. It is held for the copy in or out and not during
// loading, so two reports that both miss will both load, and the one that finishes later stays
// cached.
std::mutex cacheMutex;
Prepared cache;

// Fills out from the cache when the folder and both file times match, otherwise loads and analyses
// the data set. The times are taken before loading: if a file changes meanwhile, the stored time
// is the old one and the next report loads again.
bool prepare(const std::string& dir, int threads, Prepared& out, std::string* error) {
    std::error_code ec;
    const auto labelsTime = std::filesystem::last_write_time(dir + "/test_info.vdf", ec);
    // Skipped after a failure, because a successful call clears ec and the first error would be
    // lost.
    const auto densityTime =
        ec ? decltype(labelsTime){} : std::filesystem::last_write_time(dir + "/voxel_data.vdf", ec);
    {
        std::lock_guard lock(cacheMutex);
        // The dataset pointer is null until a first load has succeeded. The folder is compared as
        // text, so two spellings of one folder do not match.
        if (!ec && cache.dataset && cache.dir == dir && cache.labelsTime == labelsTime &&
            cache.densityTime == densityTime) {
            // Copies shared pointers, not volumes, so a running report keeps its data alive when
            // another one replaces the cache.
            out = cache;
            return true;
        }
    }
    auto dataset = std::make_shared<Dataset>();
    if (!loadDataset(dir, *dataset, error)) return false;
    auto anatomy = std::make_shared<const Anatomy>(analyseAnatomy(*dataset, threads));
    out = {dir, dataset->version, labelsTime, densityTime, dataset, anatomy};
    // Without both file times a later change could not be noticed, so such a result is used once
    // and not kept.
    if (!ec) {
        std::lock_guard lock(cacheMutex);
        cache = out;
    }
    return true;
}

// Falls back to the last part of the folder. A trailing slash leaves filename() empty, so
// scans/ear7/ is first cut to scans/ear7 and then yields ear7.
std::string specimenName(const ReportRequest& req) {
    if (!req.specimen.empty()) return req.specimen;
    std::filesystem::path dir(req.data_dir);
    if (dir.filename().empty()) dir = dir.parent_path();
    return dir.filename().string();
}

// Absent inputs show in two ways: single values that need a recording are null, while the
// violations, timeline, recording_matches_session and reference keys are left out altogether.
json toJson(const Assessment& a, const ReportRequest& req, const Dataset& ds, const Anatomy& an) {
    json j;
    j["format"] = "tessaroc-assessment 1";
    j["session"] = req.session_path;
    j["dataset"] = ds.version;
    j["specimen"] = specimenName(req);
    j["recording"] = req.recording_path.empty() ? json(nullptr) : json(req.recording_path);
    j["score"] = number(a.score);
    j["removed_mm3"] = number(a.removedMm3);
    j["removed_voxels"] = a.removedVoxels;
    json structures = json::array();
    for (const StructureResult& s : a.structures) {
        json v = json::array();
        for (double t : s.violationTimesS) v.push_back(number(t));
        structures.push_back({{"label", s.label},
                              {"name", s.name},
                              {"status", statusName(s.status)},
                              {"remaining_bone_mm", number(s.remainingMm)},
                              {"exposed_mm2", number(s.exposedMm2)},
                              {"time_within_1mm_s", a.recording ? number(s.nearTimeS) : json(nullptr)},
                              {"violations_s", v},
                              {"voxels", s.voxels}});
    }
    j["structures"] = structures;
    json regions = json::array();
    for (const RegionResult& r : a.regions)
        regions.push_back({{"name", regionName(r.region)},
                           {"removed_mm3", number(r.removedMm3)},
                           {"total_mm3", number(r.totalMm3)}});
    j["regions"] = regions;
    json checklist = json::array();
    for (const ChecklistItem& c : a.checklist)
        checklist.push_back({{"item", c.item},
                             {"met", c.met},
                             {"key", c.key},
                             {"weight", number(c.weight)},
                             {"points", number(c.points)},
                             {"detail", c.detail}});
    j["checklist"] = checklist;
    j["landmarks"] = {{"tegmen_remaining_mm", number(a.tegmenRemainingMm)},
                      {"lateral_canal_remaining_mm", number(a.lateralCanalRemainingMm)},
                      {"canal_wall_mm", number(a.canalLumenGapMm)},
                      {"hidden_from_lateral_share", number(a.hiddenFromLateralShare)}};
    // The null entries keep these keys present in every report; the branch below overwrites them
    // when a recording was replayed.
    json overall = {{"removed_mm3", number(a.removedMm3)},
                    {"surgery_time_s", nullptr},
                    {"drilling_time_s", nullptr},
                    {"bur_changes", nullptr},
                    {"warnings", nullptr},
                    {"out_of_sight_share", nullptr}};
    if (a.recording) {
        const RecordingFacts& r = *a.recording;
        overall["surgery_time_s"] = number(r.durationS);
        overall["drilling_time_s"] = number(r.drillingS);
        overall["bur_changes"] = r.burChanges;
        overall["warnings"] = r.warnings;
        overall["out_of_sight_share"] = number(r.outOfSightShare);
        json violations = json::array();
        for (const Violation& v : r.violations) {
            // Stays empty when the label is not among the assessed structures; the violation is
            // still listed, with its label and time.
            std::string name;
            for (const StructureInfo& s : assessedStructures())
                if (s.label == v.label) name = s.name;
            violations.push_back({{"label", v.label}, {"name", name}, {"time_s", number(v.timeS)}});
        }
        json timeline = json::array();
        for (const TimelineSample& s : r.timeline)
            timeline.push_back({{"time_s", number(s.timeS)},
                                {"distance_mm", number(s.distanceMm)},
                                {"label", s.label},
                                {"removed_mm3", number(s.removedMm3)},
                                {"drilling", s.drilling}});
        j["violations"] = violations;
        j["timeline"] = timeline;
        j["recording_matches_session"] = r.matchesSession;
    }
    j["overall"] = overall;
    if (a.reference) {
        const ReferenceComparison& c = *a.reference;
        j["reference"] = {{"session", req.reference_path},
                          {"dice", number(c.dice)},
                          {"over_mm3", number(c.overMm3)},
                          {"under_mm3", number(c.underMm3)},
                          {"over_near_mm3", number(c.overNearMm3)},
                          {"over_elsewhere_mm3", number(c.overElsewhereMm3)},
                          {"under_near_mm3", number(c.underNearMm3)},
                          {"under_elsewhere_mm3", number(c.underElsewhereMm3)},
                          {"reference_removed_mm3", number(c.referenceRemovedMm3)}};
    }
    // Voxel counts become mm3 through the volume of one voxel: with a spacing of 0.1 mm, 5000
    // voxels are 5 mm3. count[4] is written as a bare count.
    const double v = ds.voxelMm3();
    j["anatomy"] = {
        {"canal_lumen_mm3", number(double(an.count[1]) * v)},
        {"antrum_mm3", number(double(an.count[2]) * v)},
        {"antrum_centre_mm",
         {number(an.antrumCentreMm[0]), number(an.antrumCentreMm[1]), number(an.antrumCentreMm[2])}},
        {"air_cells_mm3", number(double(an.count[3]) * v)},
        {"tegmen_voxels", an.count[4]},
        {"lateral_canal_mm3", number(double(an.count[5]) * v)},
        {"sinodural_angle_mm3", number(double(an.count[6]) * v)}};
    j["notes"] = a.notes;
    return j;
}

// Works through the stages and returns at the first failure. Cancellation is asked for between
// stages, and no output is touched until the last of these checks has passed.
ReportOutcome run(const ReportRequest& req) {
    ReportOutcome out;
    const auto progress = [&](double p) {
        if (req.progress) req.progress(p);
    };
    // Calling an empty std::function throws, so its presence is tested first.
    const auto cancelled = [&] { return req.cancelled && req.cancelled(); };
    // Returns a copy of out with the reason. The score and the other results are filled in only
    // after both writes, so a failed outcome carries their defaults.
    const auto fail = [&](std::string m) {
        out.ok = false;
        out.message = std::move(m);
        return out;
    };
    if (req.session_path.empty()) return fail("no session file given");
    if (req.json_out.empty()) return fail("no JSON output given");
    const int threads = std::max(1, req.threads);
    progress(0.0);
    std::string error;
    Prepared prepared;
    if (!prepare(req.data_dir.empty() ? std::string("../Data") : req.data_dir, threads, prepared, &error))
        return fail(error);
    const Dataset& ds = *prepared.dataset;
    progress(0.15);
    if (cancelled()) return fail("cancelled");
    std::vector<std::uint8_t> session, reference;
    if (!loadSession(req.session_path, ds, session, &error)) return fail(error);
    if (!req.reference_path.empty() && !loadSession(req.reference_path, ds, reference, &error))
        return fail("expert reference: " + error);
    std::size_t count = 0;
    const std::vector<std::uint8_t> removed = removedMask(ds, session, &count, threads);
    // An empty mask means that no reference was given; assess then receives a null pointer.
    std::vector<std::uint8_t> referenceRemoved;
    if (!reference.empty()) referenceRemoved = removedMask(ds, reference, nullptr, threads);
    reference = {};
    progress(0.2);
    if (cancelled()) return fail("cancelled");

    std::optional<RecordingFacts> facts;
    if (!req.recording_path.empty()) {
        ReplaySetup setup;
        setup.dataDir = prepared.dir;
        setup.recordingPath = req.recording_path;
        setup.threads = threads;
        // Maps the replay's 0..1 onto 0.2..0.8 of the whole report, so a replay that is half done
        // shows as 0.5.
        setup.progress = [&](double p) { progress(0.2 + 0.6 * p); };
        setup.cancelled = cancelled;
        facts.emplace();
        // A stopped replay is a failed one too, so the callback is asked again to tell a cancel
        // from a real error.
        if (!replayFacts(ds, setup, session, *facts, &error)) return fail(cancelled() ? "cancelled" : error);
    }
    progress(0.8);
    if (cancelled()) return fail("cancelled");
    const Assessment a =
        assess(ds, *prepared.anatomy, removed, referenceRemoved.empty() ? nullptr : &referenceRemoved,
               facts ? &*facts : nullptr, threads);
    progress(0.85);

    // dump throws on a string that is not valid UTF-8. Here that happens before a file is written,
    // and writeReport turns it into a message.
    const std::string jsonText = toJson(a, req, ds, *prepared.anatomy).dump(2) + "\n";
    std::string html;
    if (!req.html_out.empty()) {
        HtmlContext ctx;
        ctx.sessionPath = req.session_path;
        ctx.recordingPath = req.recording_path;
        ctx.referencePath = req.reference_path;
        ctx.datasetVersion = ds.version;
        ctx.specimen = specimenName(req);
        // Null directions below mean that there is no recorded view, either because no recording
        // was given or because it held none.
        const bool view = facts && facts->hasView;
        ctx.views = reportViews(ds, removed, view ? facts->viewDir : nullptr, view ? facts->viewUp : nullptr);
        for (const View& v : ctx.views) ctx.pictures.push_back(renderView(ds, session, removed, v, threads));
        html = htmlReport(a, ctx);
    }
    progress(0.95);
    // The last point at which a cancel is honoured; after it the writes run to their end.
    if (cancelled()) return fail("cancelled");
    // the HTML first: a JSON file means a complete report
    if (!html.empty() && !writeFileAtomically(req.html_out, html.data(), html.size(), &error))
        return fail("cannot write " + req.html_out + ": " + error);
    if (!writeFileAtomically(req.json_out, jsonText.data(), jsonText.size(), &error)) {
        // The page written just before goes too, since it would stand without its JSON. The
        // error_code overload does not throw, so the write error remains the one reported.
        std::error_code ignored;
        if (!html.empty()) std::filesystem::remove(req.html_out, ignored);
        return fail("cannot write " + req.json_out + ": " + error);
    }
    out.ok = true;
    out.score = a.score;
    out.removed_mm3 = a.removedMm3;
    // Without a recording both fields keep their default 0, which then says nothing about the
    // surgery.
    if (a.recording) {
        out.warnings = a.recording->warnings;
        out.duration_s = a.recording->durationS;
    }
    out.message = "report written to " + req.json_out + (html.empty() ? "" : " and " + req.html_out);
    progress(1.0);
    return out;
}

}  // namespace

// Standard exceptions end here as a message. bad_alloc derives from std::exception, so its handler
// has to come first or the general one would take it. The fresh outcomes rely on ok being false by
// default.
ReportOutcome writeReport(const ReportRequest& req) {
    try {
        return run(req);
    } catch (const std::bad_alloc&) {
        ReportOutcome out;
        out.message = "not enough memory for the assessment";
        return out;
    } catch (const std::exception& e) {
        ReportOutcome out;
        out.message = std::string("the assessment failed: ") + e.what();
        return out;
    }
}

}  // namespace tsr::assessment
