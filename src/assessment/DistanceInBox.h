/*
 * Copies a predicate's answers for a sub-box into a compact mask and runs the distance transform
 * on that mask alone, so time and memory follow the box, not the volume.
 */
#pragma once
// distanceInBox: the distance transform of a predicate's set over a sub-box of the grid.
#include "assessment/Parallel.h"

namespace tsr::assessment {

template <class IsSet>
std::vector<float> distanceInBox(const Grid& g, const Box& box, IsSet isSet, int threads) {
    if (box.empty()) return {};
    // Keeping the grid's spacing keeps the distances in its units.
    const Grid sub{box.size(0), box.size(1), box.size(2), g.sx, g.sy, g.sz};
    std::vector<std::uint8_t> mask(box.count());
    const std::size_t nx = std::size_t(g.nx), slice = nx * std::size_t(g.ny);
    parallelChunks(std::size_t(sub.nz), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t z = b; z < e; ++z)
            for (int y = 0; y < sub.ny; ++y) {
                // isSet takes full-grid indices, while the mask is box-local. Chunks may call it
                // concurrently, so it must not change shared state.
                const std::size_t at = (z + std::size_t(box.lo[2])) * slice +
                                       std::size_t(y + box.lo[1]) * nx + std::size_t(box.lo[0]);
                std::uint8_t* out =
                    mask.data() + (z * std::size_t(sub.ny) + std::size_t(y)) * std::size_t(sub.nx);
                for (int x = 0; x < sub.nx; ++x) out[x] = isSet(at + std::size_t(x)) ? 1 : 0;
            }
    });
    return distanceToMask(sub, mask, threads);
}

}  // namespace tsr::assessment
