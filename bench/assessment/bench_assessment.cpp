// tessaroc-bench-assessment: the assessment's costs on the generated data set, one name=value line each.
//   distance[_nearest]_<n>t_s  distanceToMask over the full grid (the critical structures), n threads
//   anatomy_1t_s               finding the regions in the data set, one thread
//   report_cold_1t_s           writeReport (JSON and HTML) for a full mastoidectomy, data set not yet read
//   report_warm_1t_s           the same again (the program's case: the data set's regions are kept)
//   report_json_1t_s           warm, JSON only
// Run from the run tree's bin/ (../Data); the session is carved here and written to /tmp.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assessment/Anatomy.h"
#include "assessment/DistanceTransform.h"
#include "assessment/Report.h"
#include "assessment/Volumes.h"
#include "volume/VolumeFile.h"

using namespace tsr::assessment;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A cortical mastoidectomy's bowl: from the cortex over the antrum down to it, 3 mm wide at the
// antrum and 10 mm at the surface.
std::vector<std::uint8_t> mastoidectomy(const Dataset& ds, const Anatomy& an) {
    const Grid& g = ds.grid;
    std::vector<std::uint8_t> s = ds.density;
    const double cx = an.antrumCentreMm[0], cy = an.antrumCentreMm[1], bottom = an.antrumCentreMm[2];
    const double top = bottom + 22.0;
    const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (ds.labels[i] != 1) continue;
        const double x = (double(i % nx) + 0.5) * g.sx, y = (double(i / nx % ny) + 0.5) * g.sy,
                     z = (double(i / (nx * ny)) + 0.5) * g.sz;
        if (z < bottom) continue;
        const double r = 3.0 + 7.0 * std::min(1.0, (z - bottom) / (top - bottom));
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) s[i] = 0;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "../Data";
    Dataset ds;
    std::string error;
    if (!loadDataset(data, ds, &error)) {
        std::fprintf(stderr, "tessaroc-bench-assessment: %s\n", error.c_str());
        return 1;
    }
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("cores=%ld load_1min=%.2f\n", sysconf(_SC_NPROCESSORS_ONLN), load[0]);

    std::vector<std::uint8_t> mask(ds.voxels());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = ds.labels[i] > 1;
    for (int threads : {1, 2, 8})
        for (bool ids : {false, true}) {
            std::vector<std::uint32_t> nearest;
            const auto t0 = Clock::now();
            const auto d = distanceToMask(ds.grid, mask, threads, ids ? &nearest : nullptr);
            std::printf("distance%s_%dt_s=%.3f\n", ids ? "_nearest" : "", threads, since(t0));
        }

    auto t0 = Clock::now();
    const Anatomy an = analyseAnatomy(ds, 1);
    std::printf("anatomy_1t_s=%.3f\n", since(t0));

    const auto dir = std::filesystem::temp_directory_path() / ("tsr_bench_assessment_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string session = (dir / "mastoidectomy.vd").string();
    const auto carved = mastoidectomy(ds, an);
    if (!tsr::writeVolumeFile(session, ds.grid.nx, ds.grid.ny, ds.grid.nz, carved)) {
        std::fprintf(stderr, "tessaroc-bench-assessment: cannot write %s\n", session.c_str());
        return 1;
    }
    ReportRequest req;
    req.data_dir = data;
    req.session_path = session;
    req.json_out = (dir / "report.json").string();
    req.html_out = (dir / "report.html").string();
    req.threads = 1;
    int failures = 0;
    const auto timed = [&](const char* name) {
        const auto start = Clock::now();
        const ReportOutcome out = writeReport(req);
        const double s = since(start);
        if (!out.ok) {
            std::fprintf(stderr, "tessaroc-bench-assessment: %s\n", out.message.c_str());
            ++failures;
        }
        std::printf("%s=%.3f\n", name, s);
        return out;
    };
    const ReportOutcome out = timed("report_cold_1t_s");
    std::printf("session_removed_mm3=%.1f score=%.1f html_bytes=%lld\n", out.removed_mm3, out.score,
                static_cast<long long>(std::filesystem::exists(req.html_out) ? std::filesystem::file_size(req.html_out) : 0));
    timed("report_warm_1t_s");
    req.html_out.clear();
    timed("report_json_1t_s");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures ? 1 : 0;
}
