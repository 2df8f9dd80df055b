/*
 * Provides seeded noise, crash-tolerant file output and a simple parallel loop. The noise is a
 * pure function of position and seed, so it can be sampled from several threads in any order with
 * the same result. The byte and text writers go through one routine that fills a temporary file
 * and renames it over the target once it is complete.
 */
#include "Common.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace tsr::dataset {

namespace {
// Keeps 24 bits of the hash and maps 0 to -1 and 0xFFFFFF to 1.
double lattice(int x, int y, int z, uint32_t seed) {
    return static_cast<double>(hash3(x, y, z, seed) & 0xFFFFFFu) * (2.0 / 16777215.0) - 1.0;
}
// First and second derivatives vanish at 0 and 1, so neighbouring cells join without creases.
double fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}
}  // namespace

double valueNoise(double x, double y, double z, uint32_t seed) {
    // Floor, unlike a plain cast, keeps cells continuous below zero: -0.25 lies in cell -1 at
    // fraction 0.75.
    double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    double tx = fade(x - fx), ty = fade(y - fy), tz = fade(z - fz);
    double c[2][2][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) c[k][j][i] = lattice(ix + i, iy + j, iz + k, seed);
    auto l = [](double a, double b, double t) { return a + (b - a) * t; };
    double y0 = l(l(c[0][0][0], c[0][0][1], tx), l(c[0][1][0], c[0][1][1], tx), ty);
    double y1 = l(l(c[1][0][0], c[1][0][1], tx), l(c[1][1][0], c[1][1][1], tx), ty);
    return l(y0, y1, tz);
}

double fbm(const V3& p, double scale, int octaves, uint32_t seed) {
    double sum = 0, amp = 1, norm = 0, f = 1.0 / scale;
    for (int o = 0; o < octaves; ++o) {
        // A new seed per octave keeps their lattices unrelated. Dividing by the summed amplitudes,
        // 1.75 for three octaves, holds the result in [-1, 1]; octaves must be at least 1.
        sum += amp * valueNoise(p.x * f, p.y * f, p.z * f, seed + 101u * static_cast<uint32_t>(o));
        norm += amp;
        amp *= 0.5;
        f *= 2.0;
    }
    return sum / norm;
}

bool writeFileAtomic(const std::string& path, const std::function<bool(std::FILE*)>& writer,
                     std::string* error) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot create " + tmp + ": " + std::strerror(errno);
        return false;
    }
    bool ok = writer(f);
    // The call stands before && so that flush and close run even after a failed writer; buffered
    // data may fail only here.
    ok = (std::fflush(f) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        if (error) *error = "cannot write " + tmp;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::remove(tmp.c_str());
        if (error) *error = "cannot rename " + tmp + " to " + path + ": " + ec.message();
        return false;
    }
    return true;
}

bool writeBytesAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    return writeFileAtomic(
        path, [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
        error);
}

bool writeTextAtomic(const std::string& path, const std::string& text, std::string* error) {
    return writeFileAtomic(
        path, [&](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
        error);
}

bool makeDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a directory that already exists, so the outcome is
    // judged by what is there afterwards.
    return std::filesystem::is_directory(path, ec);
}

void parallelFor(int count, int threads, const std::function<void(int, int)>& fn) {
    if (threads < 1) threads = 1;
    // small fixed chunks handed out in turn: the result never depends on which thread takes which
    const int chunk = 1;
    std::atomic<int> next{0};
    auto worker = [&] {
        for (;;) {
            int b = next.fetch_add(chunk);
            if (b >= count) return;
            fn(b, std::min(count, b + chunk));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    // The calling thread works too, so one thread starts no pool. The joins must follow, because
    // the workers use locals of this function.
    worker();
    for (auto& t : pool) t.join();
}

}  // namespace tsr::dataset
