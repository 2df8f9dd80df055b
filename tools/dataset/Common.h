// Small shared helpers of the data-set generator: vectors, a seeded PRNG, noise and file output.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsr::dataset {

/// Double-precision 3-vector for geometry in millimetres.
struct V3 {
    double x = 0, y = 0, z = 0;
    constexpr V3() = default;
    constexpr V3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    constexpr V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr V3 operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr V3 operator-() const { return {-x, -y, -z}; }
    V3& operator+=(const V3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
};
constexpr double dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const V3& a) {
    return std::sqrt(dot(a, a));
}
inline V3 normalised(const V3& a) {
    double l = length(a);
    return l > 0 ? a / l : V3{0, 0, 0};
}
constexpr V3 lerp(const V3& a, const V3& b, double t) {
    return a + (b - a) * t;
}
inline V3 vmin(const V3& a, const V3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline V3 vmax(const V3& a, const V3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

inline double clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline double smoothstep(double e0, double e1, double x) {
    double t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

/// splitmix64: a tiny seeded generator whose sequence is the same on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /// uniform in [0, 1)
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }

private:
    uint64_t state_;
};

/// Integer hash of a lattice point, for position-keyed noise that needs no state.
inline uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA77u;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE3Du;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(z) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

/// Smooth value noise in [-1, 1] with unit lattice spacing.
double valueNoise(double x, double y, double z, uint32_t seed);
/// Sum of octaves of value noise, roughly in [-1, 1]; `scale` is the feature size of the first octave.
double fbm(const V3& p, double scale, int octaves, uint32_t seed);

/// Writes `bytes` to `path` through a temporary name beside it; false (with `error`) on failure.
bool writeFileAtomic(const std::string& path, const std::function<bool(std::FILE*)>& writer,
                     std::string* error);
bool writeBytesAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
bool writeTextAtomic(const std::string& path, const std::string& text, std::string* error);

/// Creates a directory and its parents; false on failure.
bool makeDirs(const std::string& path);

/// Runs fn(begin, end) over [0, count) split into fixed slices on `threads` threads.
void parallelFor(int count, int threads, const std::function<void(int, int)>& fn);

}  // namespace tsr::dataset
