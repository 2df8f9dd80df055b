#include "simulation/CoreReservation.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace tsr {

int reserveCoreForSimulation() {
    // a rasteriser thread on every core preempts the 1 kHz step for several milliseconds at a time
    if (std::getenv("LP_NUM_THREADS")) return 0;
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 3) return 0;  // two cores: the picture needs both more than the step needs one
    // a quarter of the cores (at least one) stays free: measured, the picture is no slower for it
    const int threads = std::max(2, static_cast<int>(cores * 3 / 4));
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
    return threads;
}

}  // namespace tsr
