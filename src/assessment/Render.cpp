/*
 * Casts one parallel ray per pixel through the label and density volumes and blends what it meets,
 * front to back, into a picture. The cameras come first: two fixed ones and one aimed at the
 * removed voxels' centre, each of which is then rendered on its own. Along a ray, the change from
 * one kind of tissue to the next decides opacity, tint and shading, so every sample depends on the
 * one before it. Rows are shared out between threads, which only read the volumes and tables and
 * write their own pixels.
 */
#include "assessment/Render.h"

#include <algorithm>
#include <cmath>

#include "assessment/Parallel.h"

namespace tsr::assessment {
namespace {

using V = std::array<float, 3>;

V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// A zero vector comes back unchanged instead of dividing by zero; the shading relies on this where
// the density is flat.
V normalised(V a) {
    const float l = std::sqrt(dot(a, a));
    if (l > 0) a = {a[0] / l, a[1] / l, a[2] / l};
    return a;
}

constexpr float kStepMm = 0.2f;
// kBoneAlpha is added at each sample inside bone, so it is tied to the step: 1 mm is 5 samples and
// hides about 5 % (1 - 0.99^5). The other two apply once, at the first bone sample after air or
// cavity.
constexpr float kSurfaceAlpha = 0.30f, kCavityWallAlpha = 0.38f, kBoneAlpha = 0.010f;

// Opacity per sample, not per surface. At 0.55 the entry sample is raised to 0.88, the next brings
// the total to 0.946 and the third to 0.976, which ends the ray.
float structureAlpha(int label) {
    if (label == 13) return 0.0f;  // the brain lies beyond the dura, outside the surgical field
    if (label == 2) return 0.07f;  // dura: wide sheets that would veil the views from above
    if (label >= 10 && label != 14) return 0.25f;
    return 0.55f;
}

// A fixed pseudo-random offset per pixel: the rays' samples start at different depths, so the sample
// grid leaves fine noise instead of moire on the surfaces.
float jitter(int x, int y) {
    // Hashes the pixel's coordinates alone, so a picture comes out the same on every run and with
    // any number of threads. The low 16 bits give an offset from 0 to just under 1 step.
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffff) / 65536.0f;
}

}  // namespace

std::array<std::uint8_t, 3> structureColour(int label) {
    switch (label) {
        case 1:
            return {238, 228, 205};
        case 2:
            return {236, 186, 176};
        case 3:
            return {205, 170, 150};
        case 4:
            return {255, 214, 40};
        case 5:
            return {60, 95, 225};
        case 6:
            return {255, 255, 255};
        case 7:
            return {235, 235, 215};
        case 8:
            return {222, 222, 196};
        case 9:
            return {220, 40, 40};
        case 10:
            return {190, 40, 70};
        case 11:
            return {170, 140, 200};
        case 12:
            return {240, 196, 120};
        case 13:
            return {230, 160, 160};
        case 14:
            return {170, 90, 230};
        case 15:
            return {245, 245, 245};
        default:
            return {128, 128, 128};
    }
}

// opDir may be null, which selects the oblique view; when it is set, opUp is read too and must
// point to three floats.
std::vector<View> reportViews(const Dataset& ds, const std::vector<std::uint8_t>& removed, const float* opDir,
                              const float* opUp) {
    const float half = kVolumeExtentMm / 2;
    View lateral;
    lateral.name = "lateral";
    lateral.centreMm = {half, half, half};
    View superior = lateral;
    superior.name = "superior";
    superior.dir = {0, -1, 0};
    superior.up = {0, 0, -1};
    View operating;
    operating.name = "operating view";
    if (opDir) {
        operating.dir = normalised({opDir[0], opDir[1], opDir[2]});
        operating.up = normalised({opUp[0], opUp[1], opUp[2]});
    } else {
        operating.dir =
            normalised({0.25f, -0.3f, -1.0f});  // over the surgeon's shoulder: from behind and above
        operating.up = {0, 1, 0};
    }
    // the cavity's centre, or the volume's
    double c[3] = {0, 0, 0};
    std::size_t count = 0;
    const Grid& g = ds.grid;
    const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny);
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i]) {
            // Splits the index back into x, y and z, x fastest: on a 4 × 3 slice, voxel 17 is x 1,
            // y 1, z 1.
            c[0] += double(i % nx), c[1] += double(i / nx % ny), c[2] += double(i / (nx * ny));
            ++count;
        }
    // Stays in force when nothing was removed, where the mean below would divide by zero. The 0.5
    // there moves from a voxel's corner to its centre.
    operating.centreMm = {half, half, half};
    if (count)
        operating.centreMm = {float((c[0] / double(count) + 0.5) * g.sx),
                              float((c[1] / double(count) + 0.5) * g.sy),
                              float((c[2] / double(count) + 0.5) * g.sz)};
    operating.extentMm = 36.0f;
    return {lateral, superior, operating};
}

// session and removed need an entry for every voxel, as they are read by voxel index. view.up must
// not be parallel to view.dir, or no sideways axis is left.
Image renderView(const Dataset& ds, const std::vector<std::uint8_t>& session,
                 const std::vector<std::uint8_t>& removed, const View& view, int threads) {
    const int w = view.pixels, h = view.pixels;
    Image image(w, h);
    const Grid& g = ds.grid;
    const V dir = normalised(view.dir);
    V up = view.up;
    // Takes out the part of up that lies along dir, so callers may pass a rough up: with dir (0,
    // -0.6, -0.8), up (0, 1, 0) becomes (0, 0.8, -0.6).
    up = normalised(
        {up[0] - dot(up, dir) * dir[0], up[1] - dot(up, dir) * dir[1], up[2] - dot(up, dir) * dir[2]});
    const V right = normalised(cross(dir, up));
    const std::size_t nx = std::size_t(g.nx), ny = std::size_t(g.ny), slice = nx * ny;
    // floor, not a plain cast: a cast would turn -0.3 into voxel 0 and accept a point outside. The
    // index is written only on success.
    const auto voxel = [&](const V& q, std::size_t* i) {
        const int x = int(std::floor(q[0] / g.sx)), y = int(std::floor(q[1] / g.sy)),
                  z = int(std::floor(q[2] / g.sz));
        if (x < 0 || y < 0 || z < 0 || x >= g.nx || y >= g.ny || z >= g.nz) return false;
        *i = std::size_t(x) + nx * std::size_t(y) + slice * std::size_t(z);
        return true;
    };
    // the density a sample shows: remaining bone's, or a structure's (a removed voxel shows nothing)
    const auto solid = [&](std::size_t i) -> float {
        const int l = ds.labels[i];
        if (l == 0 || removed[i]) return 0.0f;
        // Structures get one constant, so their shading follows their shape alone, while bone's
        // follows the session's density.
        return l == 1 ? float(session[i]) : 200.0f;
    };
    std::array<std::array<float, 3>, 256> colours{};
    std::array<float, 256> alphas{};
    for (int l = 0; l < 256; ++l) {
        const auto c = structureColour(l);
        colours[std::size_t(l)] = {float(c[0]), float(c[1]), float(c[2])};
        alphas[std::size_t(l)] = l > 1 ? structureAlpha(l) : 0.0f;
    }
    const std::array<float, 3> cavityWall{235, 170, 120};
    // A cube's diagonal is 1.73 edges, so 1.8 spans the volume in any direction for a view centred
    // on it.
    const float span = kVolumeExtentMm * 1.8f;
    parallelChunks(std::size_t(h), threads, [&](std::size_t b, std::size_t e) {
        for (std::size_t py = b; py < e; ++py)
            for (int px = 0; px < w; ++px) {
                const float u = (float(px) + 0.5f) / float(w) - 0.5f,
                            v = 0.5f - (float(py) + 0.5f) / float(h);
                V origin;
                for (std::size_t a = 0; a < 3; ++a)
                    origin[a] =
                        view.centreMm[a] + view.extentMm * (u * right[a] + v * up[a]) - span * 0.5f * dir[a];
                // clip to the volume
                float t0 = 0, t1 = span;
                // Narrows t0 to t1 to the stretch between both faces of every axis; a ray that
                // misses ends with t0 beyond t1 and takes no samples.
                for (std::size_t a = 0; a < 3; ++a) {
                    const float o = origin[a], d = dir[a];
                    // Parallel to this pair of faces: the division would blow up, so the ray is
                    // either rejected or left unlimited by this axis.
                    if (std::fabs(d) < 1e-6f) {
                        if (o < 0 || o > kVolumeExtentMm) t1 = -1;
                        continue;
                    }
                    float ta = (0 - o) / d, tb = (kVolumeExtentMm - o) / d;
                    if (ta > tb) std::swap(ta, tb);
                    t0 = std::max(t0, ta), t1 = std::min(t1, tb);
                }
                float r = 0, gr = 0, bl = 0, alpha = 0;
                int previous = 0;  // 0 air, 1 cavity, 2 bone, 3.. a structure (3 + label)
                for (float t = t0 + jitter(px, int(py)) * kStepMm; t < t1 && alpha < 0.97f; t += kStepMm) {
                    const V q = {origin[0] + t * dir[0], origin[1] + t * dir[1], origin[2] + t * dir[2]};
                    std::size_t i;
                    // Rounding can put a sample at a face just outside the volume.
                    if (!voxel(q, &i)) continue;
                    const int label = ds.labels[i];
                    int state = 0;
                    if (label == 1)
                        state = removed[i] ? 1 : (session[i] > 0 ? 2 : 0);
                    else if (label > 1)
                        state = 3 + label;
                    float a = 0;
                    std::array<float, 3> colour{};
                    if (state == 2) {
                        colour = colours[1];
                        a = kBoneAlpha;
                        // Bone entered from a structure keeps the faint inner opacity; only entry
                        // from air or cavity draws a surface.
                        if (previous < 2) {
                            a = previous == 1 ? kCavityWallAlpha : kSurfaceAlpha;
                            if (previous == 1) colour = cavityWall;
                        }
                    } else if (state >= 3) {
                        colour = colours[std::size_t(label)];
                        a = alphas[std::size_t(label)];
                        if (previous != state) a = std::min(1.0f, a * 1.6f);
                    }
                    if (a > 0 && previous != state) {
                        // headlight shading from the density's gradient over two voxels
                        const int x = int(i % nx), y = int(i / nx % ny), z = int(i / slice);
                        const auto at = [&](int dx, int dy, int dz) {
                            const int xx = std::clamp(x + dx, 0, g.nx - 1),
                                      yy = std::clamp(y + dy, 0, g.ny - 1),
                                      zz = std::clamp(z + dz, 0, g.nz - 1);
                            return solid(std::size_t(xx) + nx * std::size_t(yy) + slice * std::size_t(zz));
                        };
                        // In flat surroundings the gradient is zero and the shade falls to its 0.4
                        // minimum.
                        const V n =
                            normalised({(at(1, 0, 0) + at(2, 0, 0) - at(-1, 0, 0) - at(-2, 0, 0)) / g.sx,
                                        (at(0, 1, 0) + at(0, 2, 0) - at(0, -1, 0) - at(0, -2, 0)) / g.sy,
                                        (at(0, 0, 1) + at(0, 0, 2) - at(0, 0, -1) - at(0, 0, -2)) / g.sz});
                        // The sign is dropped, as the gradient may point either way along the ray.
                        // A surface tilted by 60° gets 0.4 + 0.6 × 0.5 = 0.7.
                        const float shade = 0.4f + 0.6f * std::fabs(dot(n, dir));
                        for (float& c : colour) c *= shade;
                    }
                    if (a > 0) {
                        // Only the light not yet blocked counts: after 0.30, a sample of 0.25 adds
                        // 0.7 × 0.25 = 0.175.
                        const float k = (1 - alpha) * a;
                        r += k * colour[0], gr += k * colour[1], bl += k * colour[2];
                        alpha += k;
                    }
                    previous = state;
                }
                const float bg[3] = {34, 38, 46};
                image.set(px, int(py), std::uint8_t(std::min(255.0f, r + (1 - alpha) * bg[0])),
                          std::uint8_t(std::min(255.0f, gr + (1 - alpha) * bg[1])),
                          std::uint8_t(std::min(255.0f, bl + (1 - alpha) * bg[2])));
            }
    });
    // 10 mm scale bar, bottom left
    const int bar = int(std::lround(10.0f / view.extentMm * float(w)));
    for (int y = h - 12; y < h - 9; ++y)
        for (int x = 10; x < 10 + bar; ++x) image.set(x, y, 255, 255, 255);
    return image;
}

}  // namespace tsr::assessment
