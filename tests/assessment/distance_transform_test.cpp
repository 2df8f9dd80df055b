/*
 * Compares distanceToMask with a brute-force search over small random grids, then checks an
 * all-clear mask, an all-set mask and a mask whose length does not fit the grid. The random test
 * takes the minimum over the set voxels with its own index-to-position helper, and holds both
 * outputs, the distance and the index of the nearest set voxel, to that minimum. Its grids include
 * lines, a flat slab, unequal spacings and thread counts from 1 to 8.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "assessment/DistanceTransform.h"

using tsr::assessment::distanceToMask;
using tsr::assessment::Grid;

namespace {

struct Case {
    Grid g;
    double fill;  // share of set voxels
    int threads;
};

// Indices run x fastest, then y, then z: in the 7 x 5 x 3 grid index 40 is (5, 0, 1). The spacing
// is applied per axis before the root.
double at(const Grid& g, std::size_t a, std::size_t b) {
    const auto coord = [&](std::size_t i, int& x, int& y, int& z) {
        x = int(i % std::size_t(g.nx));
        y = int(i / std::size_t(g.nx) % std::size_t(g.ny));
        z = int(i / (std::size_t(g.nx) * std::size_t(g.ny)));
    };
    int ax, ay, az, bx, by, bz;
    coord(a, ax, ay, az);
    coord(b, bx, by, bz);
    const double dx = (ax - bx) * double(g.sx), dy = (ay - by) * double(g.sy), dz = (az - bz) * double(g.sz);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

TEST(DistanceTransform, MatchesBruteForceOnRandomGrids) {
    const Case cases[] = {
        {{7, 5, 3, 1.0f, 1.0f, 1.0f}, 0.05, 1},    {{16, 16, 16, 0.2f, 0.2f, 0.1f}, 0.01, 3},
        {{33, 9, 17, 0.2f, 0.2f, 0.1f}, 0.002, 4}, {{1, 1, 40, 0.5f, 0.3f, 0.1f}, 0.1, 2},
        {{40, 1, 1, 0.3f, 1.0f, 1.0f}, 0.1, 1},    {{19, 23, 1, 0.1f, 0.7f, 1.0f}, 0.03, 2},
        {{12, 12, 12, 1.0f, 2.5f, 0.4f}, 0.3, 8},  {{20, 18, 21, 0.2f, 0.2f, 0.1f}, 1.0 / 7000, 2},
    };
    std::mt19937 rng(12345);
    for (const Case& c : cases) {
        const std::size_t n = std::size_t(c.g.nx) * c.g.ny * c.g.nz;
        std::vector<std::uint8_t> mask(n, 0);
        std::bernoulli_distribution pick(c.fill);
        for (auto& m : mask) m = pick(rng) ? 1 : 0;
        // At a fill of 1.0 / 7000 the 20 x 18 x 21 grid expects about one set voxel, so a draw
        // with none is likely. Without a set voxel best would stay infinite.
        mask[rng() % n] = 1;  // never empty here
        std::vector<std::uint32_t> nearest;
        const std::vector<float> d = distanceToMask(c.g, mask, c.threads, &nearest);
        ASSERT_EQ(d.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            double best = std::numeric_limits<double>::infinity();
            for (std::size_t j = 0; j < n; ++j)
                if (mask[j]) best = std::min(best, at(c.g, i, j));
            SCOPED_TRACE(::testing::Message() << c.g.nx << "x" << c.g.ny << "x" << c.g.nz << " voxel " << i);
            // The tolerance grows with the distance, from 1e-4 at zero to 1.1e-3 at 10, because d
            // holds floats.
            ASSERT_NEAR(d[i], best, 1e-4 * (1.0 + best));
            ASSERT_LT(nearest[i], n);
            ASSERT_TRUE(mask[nearest[i]]);
            // ties may pick any of the nearest voxels, but it must be one at that distance
            ASSERT_NEAR(at(c.g, i, nearest[i]), best, 1e-4 * (1.0 + best));
        }
    }
}

TEST(DistanceTransform, EmptyMaskIsInfiniteAndFullMaskIsZero) {
    const Grid g{9, 4, 6, 0.2f, 0.2f, 0.1f};
    std::vector<std::uint8_t> mask(9 * 4 * 6, 0);
    std::vector<std::uint32_t> nearest;
    for (float v : distanceToMask(g, mask, 2, &nearest)) EXPECT_TRUE(std::isinf(v));
    for (auto id : nearest) EXPECT_EQ(id, std::numeric_limits<std::uint32_t>::max());
    std::fill(mask.begin(), mask.end(), 1);
    const auto d = distanceToMask(g, mask, 3, &nearest);
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i], 0.0f);
        // A set voxel is at distance zero from itself alone, so no tie is possible here.
        EXPECT_EQ(nearest[i], i);
    }
}

TEST(DistanceTransform, RejectsAMaskOfTheWrongSize) {
    // The grid needs 27 entries.
    std::vector<std::uint8_t> mask(10, 1);
    EXPECT_THROW(distanceToMask(Grid{3, 3, 3, 1, 1, 1}, mask, 1), std::invalid_argument);
}
