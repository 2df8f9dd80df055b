// tessaroc-dataset OUTDIR: writes the run-time data set (see tools/dataset/README.md).
#include "Assets.h"
#include "Phantom.h"
#include "Preview.h"
#include "SpecimenPreview.h"
#include "Specimen.h"
#include "Version.h"

#include <QGuiApplication>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

namespace {

using namespace tsr::dataset;

// far above any machine's cores; beyond it the system refuses threads and the run would die
constexpr int kMaxThreads = 1024;

// The whole argument as a decimal number in [low, high]: "4x", "", "1e9" and overflow are refused.
bool parseCount(const std::string& text, int low, int high, int& out) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || at != end || n < low || n > high) return false;
    out = n;
    return true;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: tessaroc-dataset [--scale N] [--threads N] [--preview DIR] OUTDIR\n"
        "       tessaroc-dataset --version\n"
        "  OUTDIR   run-tree root: writes OUTDIR/Data, OUTDIR/Settings (once) and OUTDIR/bin/App_icon.png\n"
        "  --scale  divide the 256 x 256 x 512 grid by N (1, 2, 4 or 8; for tests)\n"
        "  --threads  worker threads, 1 to %d (default: one per core)\n"
        "  --preview DIR  also write slices, renders and measured figures of the phantom into DIR\n",
        kMaxThreads);
    return 2;
}

bool fail(const std::string& what) {
    std::fprintf(stderr, "tessaroc-dataset: %s\n", what.c_str());
    return false;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int run(int argc, char** argv) {
    int scale = 1;
    int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxThreads);
    std::string out, preview;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--version") {
            std::printf("%s\n", kGeneratorVersion);
            return 0;
        }
        if ((a == "--scale" || a == "--threads" || a == "--preview") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--preview") {
                preview = v;
                continue;
            }
            if (a == "--scale") {
                if (!parseCount(v, 1, 8, scale) || (scale & (scale - 1)) != 0) return usage();
            } else if (!parseCount(v, 1, kMaxThreads, threads)) {
                return usage();
            }
            continue;
        }
        if (a.starts_with("-") || !out.empty()) return usage();
        out = a;
    }
    if (out.empty()) return usage();

    // QPainter text needs a GUI application; the offscreen platform needs no display
    static char arg0[] = "tessaroc-dataset", arg1[] = "-platform", arg2[] = "offscreen";
    static char* qargv[] = {arg0, arg1, arg2, nullptr};
    int qargc = 3;
    QGuiApplication app(qargc, qargv);

    const std::string data = out + "/Data";
    for (const std::string& d : {data, data + "/PolygonData", data + "/Textures", data + "/Textures/cubemap",
                                 data + "/sounds", out + "/Settings", out + "/bin"})
        if (!makeDirs(d)) return fail("cannot create " + d), 1;
    // the version stamp goes last: an interrupted run is regenerated next time
    std::remove((data + "/generator_version.txt").c_str());

    auto t0 = std::chrono::steady_clock::now();
    Phantom ph = buildPhantom(scale, threads);
    std::printf("dataset: phantom %dx%dx%d in %.1f s\n", ph.grid.nx, ph.grid.ny, ph.grid.nz, seconds(t0));
    std::string error;
    auto t1 = std::chrono::steady_clock::now();
    if (!writeSpecimenVolumes(data, ph, threads, &error)) return fail(error), 1;
    std::printf("dataset: volumes and colour volume in %.1f s\n", seconds(t1));
    // what File -> Open Specimen shows for the phantom, as for an imported specimen
    if (!writeSpecimenPreview(data + "/preview.png", ph, &error)) return fail(error), 1;
    if (!preview.empty()) {
        if (!makeDirs(preview) || !writePreview(preview, ph, &error)) return fail(error), 1;
        reportPlates(ph);
    }
    if (!writeMeshes(data, &error)) return fail(error), 1;
    if (!writePictures(data, out + "/bin", &error)) return fail(error), 1;
    if (!writeSounds(data, &error)) return fail(error), 1;
    bool written = false;
    if (!writeDefaultSettings(out + "/Settings/default_settings.xml", &written, &error))
        return fail(error), 1;
    if (!writeTextAtomic(data + "/generator_version.txt", std::string(kGeneratorVersion) + "\n", &error))
        return fail(error), 1;
    std::printf("dataset: complete in %.1f s%s\n", seconds(t0), written ? " (settings written)" : "");
    return 0;
}

int main(int argc, char** argv) {
    // a refused thread or allocation is one message and a failure status, not an abort
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
}
