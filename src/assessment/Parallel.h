/*
 * Splits an index range into contiguous chunks, runs the first on the calling thread and the
 * others on new threads, then joins them.
 */
#pragma once
// The assessment's one way of spreading work over threads: contiguous chunks, joined before return.
#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace tsr::assessment {

template <class Fn>
void parallelChunks(std::size_t count, int threads, Fn&& fn) {
    const std::size_t n =
        std::clamp<std::size_t>(threads < 1 ? 1 : std::size_t(threads), 1, std::max<std::size_t>(count, 1));
    if (n <= 1) {
        fn(std::size_t{0}, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(n - 1);
    // Rounding up covers the remainder: 10 items over 4 threads give a step of 3 and chunks of 3,
    // 3, 3 and 1.
    const std::size_t step = (count + n - 1) / n;
    for (std::size_t t = 1; t < n; ++t) {
        const std::size_t b = std::min(count, t * step), e = std::min(count, b + step);
        if (b < e) pool.emplace_back([&fn, b, e] { fn(b, e); });
    }
    fn(std::size_t{0}, std::min(count, step));
    for (auto& th : pool) th.join();
}

}  // namespace tsr::assessment
