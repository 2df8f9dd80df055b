// The live proximity field's build over the data set's 256 x 256 x 512 labels: the time the program
// spends at load (off the GUI thread) with 1 and 2 threads, and the memory it keeps and peaks at.
#include "assessment/Proximity.h"
#include "volume/VolumeData.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using tsr::assessment::ProximityField;

namespace {

double seconds(int threads, const tsr::VolumeData& v, ProximityField* out) {
    const auto t0 = std::chrono::steady_clock::now();
    *out = ProximityField::build(v.dimX(), v.dimY(), v.dimZ(), 0.2f, 0.2f, 0.1f, v.labels(), threads);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

}  // namespace

int main() {
    tsr::VolumeData volume;
    if (tsr::VolumeResult r = volume.loadVolumeInfo("../Data/test_info.vdf"); !r) {
        std::fprintf(stderr, "tessaroc-bench-proximity: %s (run in build/run/bin)\n", r.message.c_str());
        return 1;
    }
    std::printf("voxels=%d\n", volume.voxelCount());
    std::printf("rss_after_labels_mb=%ld\n", peakRssMb());
    for (int threads : {1, 2}) {
        std::vector<double> runs;
        ProximityField field;
        for (int i = 0; i < 3; ++i) runs.push_back(seconds(threads, volume, &field));
        std::sort(runs.begin(), runs.end());
        std::printf("proximity_build_s_threads%d_median=%.3f\n", threads, runs[1]);
        std::printf("proximity_build_s_threads%d_min=%.3f\n", threads, runs[0]);
        if (threads == 2) {
            // a bur head near the facial nerve's mastoid segment, as a sanity line
            const auto r = field.atVolumeFrame(tsr::Vector3(0.4f, 0.4f, 0.6f), 0.0f);
            std::printf("sample_nearest=%s\nsample_mm=%.2f\n", r.valid ? r.name.c_str() : "none", r.centreMm);
        }
    }
    std::printf("field_bytes_per_voxel=3\n");
    std::printf("field_mb=%.1f\n", 3.0 * volume.voxelCount() / (1024.0 * 1024.0));
    std::printf("peak_rss_mb=%ld\n", peakRssMb());
    return 0;
}
