/*
 * Turns a finished phantom into pictures and figures by which a person can judge its anatomy. Flat
 * cuts show labels beside densities, and a ray marcher draws views of the bone surface, of the
 * structures inside it and of a drilled cavity. The picture writer collects these images in
 * memory, prints and stores the measurements, then saves the images. A separate report searches
 * for the thinnest gaps between chosen pairs of labels and goes to standard output. The phantom is
 * read but not changed throughout.
 */
#include "Preview.h"

#include "ColourVolume.h"
#include "Measure.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace tsr::dataset {

namespace {

// One fixed colour per segment id, in the order of the Label enum. The mask keeps the index within
// the 16 entries whatever byte comes in.
QRgb falseColour(uint8_t label) {
    static const QRgb table[16] = {
        qRgb(0, 0, 0),       qRgb(225, 215, 190), qRgb(255, 150, 200), qRgb(120, 255, 255),
        qRgb(255, 255, 0),   qRgb(40, 60, 255),   qRgb(255, 120, 0),   qRgb(0, 200, 0),
        qRgb(200, 0, 200),   qRgb(255, 0, 0),     qRgb(150, 0, 0),     qRgb(255, 160, 160),
        qRgb(255, 255, 180), qRgb(120, 80, 160),  qRgb(0, 255, 120),   qRgb(255, 255, 255)};
    return table[label & 15];
}

/// A slice: fixed axis (0 x, 1 y, 2 z) at voxel index `at`; both halves share the mm aspect.
QImage slice(const Phantom& ph, int axis, int at) {
    const Grid& g = ph.grid;
    // image axes (u right, v up) in mm
    int nu, nv;
    double hu, hv;
    if (axis == 0) {  // coronal: z to the right (lateral), y up
        nu = g.nz, nv = g.ny, hu = g.hz, hv = g.hy;
    } else if (axis == 1) {  // axial: x to the right (anterior), z up (lateral)
        nu = g.nx, nv = g.nz, hu = g.hx, hv = g.hz;
    } else {  // sagittal: x to the right, y up
        nu = g.nx, nv = g.ny, hu = g.hx, hv = g.hy;
    }
    // A fixed pixel size in mm makes pictures from different grid scales equally large, apart from
    // rounding, and gives both axes the same scale even where voxels are not cubes.
    const double px = 0.2;  // mm per output pixel
    int W = static_cast<int>(nu * hu / px), H = static_cast<int>(nv * hv / px);
    // Two panels of width W with a gap of 4 pixels, which stays in the fill colour.
    QImage img(2 * W + 4, H, QImage::Format_RGB32);
    img.fill(qRgb(40, 40, 40));
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            // Picks the voxel under the pixel centre. With 0.4 mm voxels, pixel 10 lies at 2.1 mm
            // and falls in voxel 5. The min guards the last column against rounding past the end.
            int u = std::min(nu - 1, static_cast<int>((i + 0.5) * px / hu));
            // Image rows count downwards while v points up, hence the flip: the bottom row j = H -
            // 1 shows v = 0.
            int v = std::min(nv - 1, static_cast<int>((H - 1 - j + 0.5) * px / hv));
            int x, y, z;
            if (axis == 0)
                x = at, z = u, y = v;
            else if (axis == 1)
                y = at, x = u, z = v;
            else
                z = at, x = u, y = v;
            size_t idx = g.index(x, y, z);
            img.setPixel(i, j, falseColour(ph.label[idx]));
            int d = ph.density[idx];
            img.setPixel(W + 4 + i, j, qRgb(d, d, d));
        }
    return img;
}

/// Trilinear density (0-255) at a point in mm.
double sampleDensity(const Phantom& ph, const V3& p) {
    const Grid& g = ph.grid;
    // Voxel centres lie at half-integer multiples of the voxel size, so 0.5 is taken off. A point
    // on the border between voxels 0 and 1 gives 0.5 and blends the two equally.
    double fx = p.x / g.hx - 0.5, fy = p.y / g.hy - 0.5, fz = p.z / g.hz - 0.5;
    // floor, not a plain cast: -0.3 has to go to cell -1, while a cast would give 0 and a negative
    // weight.
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy)),
        z0 = static_cast<int>(std::floor(fz));
    double tx = fx - x0, ty = fy - y0, tz = fz - z0;
    auto at = [&](int x, int y, int z) -> double {
        // Outside the grid counts as empty. Density therefore fades out at the faces of the
        // volume, which gives cut faces a usable gradient in render().
        if (x < 0 || y < 0 || z < 0 || x >= g.nx || y >= g.ny || z >= g.nz) return 0;
        return ph.density[g.index(x, y, z)];
    };
    double c00 = at(x0, y0, z0) * (1 - tx) + at(x0 + 1, y0, z0) * tx;
    double c10 = at(x0, y0 + 1, z0) * (1 - tx) + at(x0 + 1, y0 + 1, z0) * tx;
    double c01 = at(x0, y0, z0 + 1) * (1 - tx) + at(x0 + 1, y0, z0 + 1) * tx;
    double c11 = at(x0, y0 + 1, z0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1, z0 + 1) * tx;
    return (c00 * (1 - ty) + c10 * ty) * (1 - tz) + (c01 * (1 - ty) + c11 * ty) * tz;
}

// Label of the voxel that holds the point, with no blending, because ids cannot be averaged.
// Points outside take the nearest border voxel, unlike in sampleDensity, where they read as 0.
uint8_t labelAt(const Phantom& ph, const V3& p) {
    const Grid& g = ph.grid;
    int x = std::clamp(static_cast<int>(p.x / g.hx), 0, g.nx - 1),
        y = std::clamp(static_cast<int>(p.y / g.hy), 0, g.ny - 1),
        z = std::clamp(static_cast<int>(p.z / g.hz), 0, g.nz - 1);
    return ph.label[g.index(x, y, z)];
}

/// Orthographic first-hit render of the 51.2 mm cube. The view looks along `dir` with `up` up;
/// with minLabel > 0 only voxels of labels >= minLabel are hit (the bone is see-through).
QImage render(const Phantom& ph, V3 dir, V3 up, int minLabel, double iso, bool drilled = false) {
    const int S = 512;
    const double size = 51.2, extent = 40.0;  // half-width of the picture in mm
    dir = normalised(dir);
    // Builds a right-angled view frame. `up` need not be perpendicular to `dir`, as it is derived
    // again below, but it must not be parallel to it, or the cross product vanishes.
    V3 right = normalised(cross(dir, up));
    up = cross(right, dir);
    V3 c{25.6, 25.6, 25.6};
    // The light comes from the viewer's side, above and to the left, so relief is shaded as in a
    // drawing.
    V3 l = normalised(up * 0.6 - right * 0.35 - dir);
    QImage img(S, S, QImage::Format_RGB32);
    const double step = 0.05;
    for (int j = 0; j < S; ++j)
        for (int i = 0; i < S; ++i) {
            // Rays start 45 mm in front of the centre. The half diagonal of the cube is 25.6 x
            // 1.732, about 44.3 mm, so they begin outside it from every direction, and 90 mm of
            // travel passes right through.
            V3 o = c + right * ((i + 0.5) / S * 2 * extent - extent) +
                   up * (extent - (j + 0.5) / S * 2 * extent) - dir * 45.0;
            QRgb out = qRgb(30, 34, 40);
            for (double t = 0; t < 90.0; t += step) {
                V3 p = o + dir * t;
                // Continues instead of stopping, because a slanted ray may be outside the cube now
                // and still enter it later.
                if (p.x < 0 || p.y < 0 || p.z < 0 || p.x > size || p.y > size || p.z > size) continue;
                bool hit;
                if (minLabel > 0) {
                    uint8_t lab = labelAt(ph, p);
                    // With minLabel 2 the ray passes through empty space (0) and bone (1) and
                    // stops at the first other structure. The iso value plays no part in this
                    // mode.
                    hit = lab >= minLabel;
                } else {
                    hit = sampleDensity(ph, p) >= iso;
                    // a mastoidectomy: bone removed in a bowl behind the canal down to the antrum
                    if (hit && drilled) {
                        V3 q = p - V3{20.5, 29.0, 36.0};
                        // Ellipsoid with half axes of 11, 11.5 and 13.5 mm around q's origin; e
                        // below 1 is inside.
                        double e = (q.x / 11.0) * (q.x / 11.0) + (q.y / 11.5) * (q.y / 11.5) +
                                   (q.z / 13.5) * (q.z / 13.5);
                        // Just bone and empty voxels are cut away. Other labels inside the bowl
                        // still count as hits, so the structures stand exposed in the cavity.
                        if (e < 1.0 && labelAt(ph, p) <= kBone) hit = false;
                    }
                }
                if (!hit) continue;
                const double e = 0.2;
                // Density on the near side minus density on the far side along each axis, so the
                // vector points towards lower density, out of the surface.
                V3 n{sampleDensity(ph, p - V3{e, 0, 0}) - sampleDensity(ph, p + V3{e, 0, 0}),
                     sampleDensity(ph, p - V3{0, e, 0}) - sampleDensity(ph, p + V3{0, e, 0}),
                     sampleDensity(ph, p - V3{0, 0, e}) - sampleDensity(ph, p + V3{0, 0, e})};
                n = normalised(n);
                // Where the density does not change around the hit there is no direction to use,
                // and the surface is shaded as if it faced the viewer.
                if (length(n) < 0.5) n = -dir;
                V3 hvec = normalised(l - dir);
                double diff = std::max(0.0, dot(n, l));
                double spec = std::pow(std::max(0.0, dot(n, hvec)), 24.0) * 0.25;
                // Looks 0.1 mm deeper, since the blended density can reach the threshold while the
                // point is still in an empty voxel. If that is empty too, the colour below uses
                // the label at the hit itself.
                uint8_t lab = labelAt(ph, p + dir * 0.1);
                const Grid& g = ph.grid;
                int xi = std::clamp(static_cast<int>(p.x / g.hx), 0, g.nx - 1),
                    yi = std::clamp(static_cast<int>(p.y / g.hy), 0, g.ny - 1),
                    zi = std::clamp(static_cast<int>((p.z) / g.hz), 0, g.nz - 1);
                size_t idx = g.index(xi, yi, zi);
                std::array<uint8_t, 4> col;
                if (minLabel > 0) {
                    QRgb f = falseColour(lab);
                    col = {static_cast<uint8_t>(qRed(f)), static_cast<uint8_t>(qGreen(f)),
                           static_cast<uint8_t>(qBlue(f)), 255};
                } else {
                    col = voxelColour(lab ? lab : ph.label[idx], ph.tone[idx], ph.shade[idx]);
                }
                // Faces turned away from the light keep 22 % brightness. The highlight adds at
                // most about 64 to each channel as white, and the clamp catches the overflow.
                double k = 0.22 + 0.78 * diff;
                auto s = [&](int v) { return std::clamp(static_cast<int>(v * k + 255 * spec), 0, 255); };
                out = qRgb(s(col[0]), s(col[1]), s(col[2]));
                break;
            }
            img.setPixel(i, j, out);
        }
    return img;
}

}  // namespace

bool writePreview(const std::string& dir, const Phantom& ph, std::string* error) {
    const Grid& g = ph.grid;
    // Converts a position in mm to a voxel index valid at any grid scale: 31.5 mm with 0.2 mm
    // voxels gives 157. The clamp satisfies slice(), which does not check.
    auto idx = [](double mm, double h, int n) { return std::clamp(static_cast<int>(mm / h), 0, n - 1); };
    struct Item {
        std::string name;
        QImage img;
    };
    std::vector<Item> items;
    // the key levels of the temporal bone
    items.push_back({"coronal_canal.png", slice(ph, 0, idx(31.5, g.hx, g.nx))});
    items.push_back({"coronal_antrum.png", slice(ph, 0, idx(22.5, g.hx, g.nx))});
    items.push_back({"coronal_mastoid_facial.png", slice(ph, 0, idx(24.2, g.hx, g.nx))});
    items.push_back({"coronal_cochlea.png", slice(ph, 0, idx(33, g.hx, g.nx))});
    items.push_back({"coronal_sinus.png", slice(ph, 0, idx(11, g.hx, g.nx))});
    items.push_back({"axial_canal.png", slice(ph, 1, idx(27, g.hy, g.ny))});
    items.push_back({"axial_attic.png", slice(ph, 1, idx(33, g.hy, g.ny))});
    items.push_back({"axial_lateral_canal.png", slice(ph, 1, idx(31.4, g.hy, g.ny))});
    items.push_back({"axial_second_genu.png", slice(ph, 1, idx(28.6, g.hy, g.ny))});
    items.push_back({"axial_mastoid_facial.png", slice(ph, 1, idx(18, g.hy, g.ny))});
    items.push_back({"axial_cochlea.png", slice(ph, 1, idx(23.5, g.hy, g.ny))});
    items.push_back({"axial_low.png", slice(ph, 1, idx(12, g.hy, g.ny))});
    items.push_back({"sagittal_canal.png", slice(ph, 2, idx(38, g.hz, g.nz))});
    items.push_back({"sagittal_mastoid.png", slice(ph, 2, idx(33, g.hz, g.nz))});
    items.push_back({"sagittal_middle_ear.png", slice(ph, 2, idx(24.5, g.hz, g.nz))});
    items.push_back({"sagittal_inner_ear.png", slice(ph, 2, idx(16, g.hz, g.nz))});
    // The two numbers at the end are minLabel and iso: 0 and 64 draw the bone surface at about a
    // quarter of full density, 2 and 0 draw the structures without the bone.
    items.push_back({"lateral_surface.png", render(ph, {0, 0, -1}, {0, 1, 0}, 0, 64)});
    items.push_back({"lateral_structures.png", render(ph, {0, 0, -1}, {0, 1, 0}, 2, 0)});
    items.push_back({"lateral_mastoidectomy.png", render(ph, {0, 0, -1}, {0, 1, 0}, 0, 64, true)});
    items.push_back({"oblique_mastoidectomy.png", render(ph, {0.3, -0.3, -0.9}, {0, 1, 0}, 0, 64, true)});
    items.push_back({"oblique_surface.png", render(ph, {-0.45, -0.45, -0.77}, {0, 1, 0}, 0, 64)});
    items.push_back({"oblique_structures.png", render(ph, {-0.45, -0.45, -0.77}, {0, 1, 0}, 2, 0)});
    // the measured figures and the mastoidectomy-ray table beside the pictures
    LabelView view{g.nx, g.ny, g.nz, g.hx, g.hy, g.hz, ph.label.data(), ph.density.data()};
    std::string text;
    char line[256];
    for (const Figure& f : measureAnatomy(view)) {
        std::string range, at;
        // A figure whose lo is above its hi has no expected range, so neither brackets nor the OUT
        // mark are printed.
        if (f.lo <= f.hi) {
            std::snprintf(line, sizeof line, "  [%g, %g]%s", f.lo, f.hi, f.inRange() ? "" : " OUT");
            // Copied into a string at once, because the same buffer is written again for the place
            // and for the whole line.
            range = line;
        }
        if (length(f.where) > 0) {
            std::snprintf(line, sizeof line, " at (%.1f, %.1f, %.1f)", f.where.x, f.where.y, f.where.z);
            at = line;
        }
        std::snprintf(line, sizeof line, "%-16s %8.2f%s  %s%s\n", f.key.c_str(), f.value, range.c_str(),
                      f.what.c_str(), at.c_str());
        text += line;
    }
    text += "\n" + rayTable(view);
    // Printed before the file is written, so the figures can be read even when the directory
    // cannot be written to.
    std::fputs(text.c_str(), stdout);
    if (!writeTextAtomic(dir + "/measurements.txt", text, error)) return false;
    for (const auto& it : items) {
        std::string path = dir + "/" + it.name;
        if (!it.img.save(QString::fromStdString(path))) {
            if (error) *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace tsr::dataset

namespace tsr::dataset {

// For each pair, finds the smallest gap between voxels of label a and label b. Distances run from
// centre to centre, so voxels that touch face to face give one voxel size, not 0.
void reportPlates(const Phantom& ph) {
    const Grid& g = ph.grid;
    struct Pair {
        uint8_t a, b;
        const char* what;
    };
    // Label a is scanned voxel by voxel and label b is sorted into cells. Air is b wherever it
    // occurs, so the reported place lies in the anatomical structure.
    const Pair pairs[] = {{4, 14, "nerve/inner ear"}, {4, 5, "nerve/sinus"},     {9, 14, "carotid/inner ear"},
                          {5, 14, "sinus/inner ear"}, {2, 14, "dura/inner ear"}, {14, 0, "inner ear/air"},
                          {4, 0, "nerve/air"},        {5, 0, "sinus/air"},       {2, 0, "dura/air"},
                          {9, 0, "carotid/air"},      {9, 11, "carotid/tuba"}};
    for (const Pair& p : pairs) {
        std::vector<std::array<int, 3>> bs;
        for (int z = 0; z < g.nz; ++z)
            for (int y = 0; y < g.ny; ++y)
                for (int x = 0; x < g.nx; ++x)
                    if (ph.label[g.index(x, y, z)] == p.b) bs.push_back({x, y, z});
        // Edge of a search cell in voxels; z uses twice as many because voxels there are half as
        // thick on the full-size grid. Voxel x = 17 falls in cell 2, z = 17 in cell 1.
        const int cell = 8;
        std::map<std::array<int, 3>, std::vector<int>> grid;
        for (size_t i = 0; i < bs.size(); ++i)
            grid[{bs[i][0] / cell, bs[i][1] / cell, bs[i][2] / (2 * cell)}].push_back(static_cast<int>(i));
        // Starting limit in mm. A printed 3.00 means that no closer pair turned up in the cells
        // searched.
        double best = 3.0;
        V3 where;
        for (int z = 0; z < g.nz; ++z)
            for (int y = 0; y < g.ny; ++y)
                for (int x = 0; x < g.nx; ++x) {
                    if (ph.label[g.index(x, y, z)] != p.a) continue;
                    // where the nerve leaves the volume and the skull base it meets no bone by design
                    if (p.a == 4 && p.b == 0 && (z * g.hz < 3.0 || y * g.hy < 11.0)) continue;
                    if (p.a == 5 && p.b == 0 && (x * g.hx < 4.5 || y * g.hy < 8.0)) continue;
                    for (int gz = -1; gz <= 1; ++gz)
                        for (int gy = -1; gy <= 1; ++gy)
                            for (int gx = -1; gx <= 1; ++gx) {
                                // Looks at the voxel's own cell and its 26 neighbours instead of
                                // all b voxels. An index of -1 at the border simply finds no
                                // entry.
                                auto it = grid.find({x / cell + gx, y / cell + gy, z / (2 * cell) + gz});
                                if (it == grid.end()) continue;
                                for (int k : it->second) {
                                    double dx = (bs[k][0] - x) * g.hx, dy = (bs[k][1] - y) * g.hy,
                                           dz = (bs[k][2] - z) * g.hz;
                                    double d = std::sqrt(dx * dx + dy * dy + dz * dz);
                                    if (d < best) {
                                        best = d;
                                        where = g.centre(x, y, z);
                                    }
                                }
                            }
                }
        std::printf("plate %-18s %.2f mm at (%.1f, %.1f, %.1f)\n", p.what, best, where.x, where.y, where.z);
    }
}

}  // namespace tsr::dataset
