// tessaroc-bench-assessment: the assessment's costs on the generated data set.
//   distance_<threads>t_s   distanceToMask over the full grid (the critical structures' mask)
// Run from the run tree's bin/ (../Data).
#include <chrono>
#include <cstdio>
#include <string>

#include "assessment/DistanceTransform.h"
#include "assessment/Volumes.h"

using namespace tsr::assessment;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "../Data";
    Dataset ds;
    std::string error;
    if (!loadDataset(data, ds, &error)) {
        std::fprintf(stderr, "tessaroc-bench-assessment: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::uint8_t> mask(ds.voxels());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = ds.labels[i] > 1;
    for (int threads : {1, 2, 8}) {
        for (bool ids : {false, true}) {
            std::vector<std::uint32_t> nearest;
            const auto t0 = Clock::now();
            auto d = distanceToMask(ds.grid, mask, threads, ids ? &nearest : nullptr);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            std::printf("distance%s_%dt_s=%.3f\n", ids ? "_nearest" : "", threads, s);
        }
    }
    return 0;
}
