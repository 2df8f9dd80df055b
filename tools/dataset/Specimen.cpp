/*
 * Turns a phantom's labels into a byte map of closeness to critical structures and writes the
 * phantom's volumes to disk. computeDistance runs one pass per axis over a shared buffer of
 * squared distances, each pass feeding the next, then scales the result to bytes. It has to run
 * before writeSpecimenVolumes, which writes ph.distance as it finds it.
 */
#include "Specimen.h"

#include "ColourVolume.h"

#include "volume/VolumeFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tsr::dataset {

namespace {

// Squared distances along one line of samples spaced h apart (lower envelope of parabolas).
void squaredDistanceLine(const float* f, float* out, int n, double h, std::vector<int>& v,
                         std::vector<double>& z) {
    // v lists the samples whose parabolas form the envelope, and v[k] is the lowest one between
    // z[k] and z[k+1].
    const double inf = std::numeric_limits<double>::infinity();
    v.assign(static_cast<size_t>(n), 0);
    z.assign(static_cast<size_t>(n) + 1, 0.0);
    int k = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q) {
        const double pq = q * h;
        double s = 0;
        while (true) {
            const double pr = v[static_cast<size_t>(k)] * h;
            // s is where the parabolas of q and v[k] cross: equal values at 0 and 3 mm give 9 / 6
            // = 1.5 mm, halfway.
            s = ((f[q] + pq * pq) - (f[v[static_cast<size_t>(k)]] + pr * pr)) / (2 * (pq - pr));
            if (s > z[static_cast<size_t>(k)] || k == 0) break;
            --k;
        }
        if (s <= z[static_cast<size_t>(k)]) {  // k == 0 and the new parabola hides the old one everywhere
            v[0] = q;
            z[1] = inf;
            continue;
        }
        ++k;
        v[static_cast<size_t>(k)] = q;
        z[static_cast<size_t>(k)] = s;
        z[static_cast<size_t>(k) + 1] = inf;
    }
    // q only grows, so k never has to step back; the infinite last border stops the search.
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[static_cast<size_t>(k) + 1] < q * h) ++k;
        const double d = q * h - v[static_cast<size_t>(k)] * h;
        out[q] = static_cast<float>(d * d + f[v[static_cast<size_t>(k)]]);
    }
}

// One pass of the separable transform along an axis: `count` lines of `n` samples, sample i of line l at
// index base(l) + i * stride.
template <class Base>
void pass(std::vector<float>& d, int lines, int n, size_t stride, double h, int threads, Base base) {
    parallelFor(lines, threads, [&](int l0, int l1) {
        // The line is copied out because squaredDistanceLine still reads earlier inputs while it
        // writes results. Lines of a pass share no voxel, so threads can write to d without
        // locking.
        std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        std::vector<int> v;
        std::vector<double> z;
        for (int l = l0; l < l1; ++l) {
            const size_t b = base(l);
            for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = d[b + static_cast<size_t>(i) * stride];
            squaredDistanceLine(in.data(), out.data(), n, h, v, z);
            for (int i = 0; i < n; ++i) d[b + static_cast<size_t>(i) * stride] = out[static_cast<size_t>(i)];
        }
    });
}

}  // namespace

void computeDistance(Phantom& ph, int threads) {
    const Grid& g = ph.grid;
    ph.distance.assign(g.count(), 0);
    // without a critical structure every voxel is 5 mm or more from one
    if (std::none_of(ph.label.begin(), ph.label.end(), [](uint8_t l) { return l > kBone; })) return;
    std::vector<float> d(g.count());
    // The far value is huge but finite, since subtracting two infinities in the crossing formula
    // would give NaN.
    for (size_t i = 0; i < g.count(); ++i) d[i] = ph.label[i] > kBone ? 0.0f : 1e20f;
    const size_t nx = static_cast<size_t>(g.nx), ny = static_cast<size_t>(g.ny);
    pass(d, g.ny * g.nz, g.nx, 1, g.hx, threads, [&](int l) { return static_cast<size_t>(l) * nx; });
    pass(d, g.nx * g.nz, g.ny, nx, g.hy, threads,
         [&](int l) { return static_cast<size_t>(l % g.nx) + static_cast<size_t>(l / g.nx) * nx * ny; });
    pass(d, g.nx * g.ny, g.nz, nx * ny, g.hz, threads, [&](int l) { return static_cast<size_t>(l); });
    for (size_t i = 0; i < g.count(); ++i) {
        const double mm = std::sqrt(static_cast<double>(d[i]));
        // At 2.5 mm v is 0.5, stored as 127 because the cast drops the fraction.
        const double v = std::clamp(1.0 - mm / 5.0, 0.0, 1.0);
        ph.distance[i] = static_cast<uint8_t>(static_cast<float>(v) * 255.0f);
    }
}

bool writeSpecimenVolumes(const std::string& dir, const Phantom& ph, int threads, std::string* error,
                          const StepReport& report) {
    const Grid& g = ph.grid;
    struct File {
        const char* name;
        const std::vector<uint8_t>* bytes;
    };
    const File files[] = {{"test_info.vdf", &ph.label},
                          {"voxel_data.vdf", &ph.density},
                          {"bone_flip.vdf", &ph.density},
                          {"test.vdf", &ph.distance}};
    // The first failure ends the loop, and files written before it stay in place.
    for (const File& f : files) {
        if (report) report(f.name);
        auto r = tsr::writeVolumeFile(dir + "/" + f.name, g.nx, g.ny, g.nz, *f.bytes);
        if (!r) {
            if (error) *error = r.message;
            return false;
        }
    }
    if (report) report("CV.dat");
    return writeColourVolume(dir + "/CV.dat", ph, threads, error);
}

}  // namespace tsr::dataset
