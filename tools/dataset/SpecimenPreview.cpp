#include "SpecimenPreview.h"

#include "dataset/ColourVolume.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>

namespace tsr::dataset {

namespace {

constexpr int kPanel = 256;
constexpr uint8_t kSurface = 90;  // density byte the lateral view stops at

// Depth (mm from the lateral face) of the first voxel at least kSurface dense along -z, or -1.
double surfaceDepth(const Phantom& ph, int x, int y) {
    const Grid& g = ph.grid;
    int previous = 0;
    for (int z = g.nz - 1; z >= 0; --z) {
        const int d = ph.density[g.index(x, y, z)];
        if (d >= kSurface) {
            // where the density crosses the threshold between this voxel and the one before: no terraces
            const double t = d > previous ? static_cast<double>(kSurface - previous) / (d - previous) : 1.0;
            return (g.nz - 1 - z - 1 + t) * g.hz;
        }
        previous = d;
    }
    return -1.0;
}

}  // namespace

bool writeSpecimenPreview(const std::string& path, const Phantom& ph, std::string* error) {
    const Grid& g = ph.grid;
    QImage image(2 * kPanel, kPanel, QImage::Format_RGB32);
    image.fill(qRgb(24, 26, 30));
    // left: the lateral surface as the surgeon sees it (anterior to the right, superior up), lit from above
    std::vector<double> depth(static_cast<size_t>(g.nx) * g.ny);
    for (int y = 0; y < g.ny; ++y)
        for (int x = 0; x < g.nx; ++x) depth[static_cast<size_t>(y) * g.nx + x] = surfaceDepth(ph, x, y);
    const double maxDepth = g.nz * g.hz;
    for (int py = 0; py < kPanel; ++py)
        for (int px = 0; px < kPanel; ++px) {
            const int x = std::min(g.nx - 1, px * g.nx / kPanel);
            const int y = std::min(g.ny - 1, (kPanel - 1 - py) * g.ny / kPanel);
            const double d = depth[static_cast<size_t>(y) * g.nx + x];
            if (d < 0) continue;
            const int xn = std::min(g.nx - 1, x + 1), yn = std::min(g.ny - 1, y + 1);
            const double dx = depth[static_cast<size_t>(y) * g.nx + xn],
                         dy = depth[static_cast<size_t>(yn) * g.nx + x];
            const double gx = dx < 0 ? 0 : (dx - d) / g.hx, gy = dy < 0 ? 0 : (dy - d) / g.hy;
            const double light = std::clamp(0.75 - 0.35 * gy + 0.1 * gx, 0.15, 1.0);
            const double fade = 1.0 - 0.6 * d / maxDepth;
            const int v = static_cast<int>(std::clamp(255.0 * light * fade, 0.0, 255.0));
            image.setPixel(px, py, qRgb(v, v * 245 / 255, v * 225 / 255));
        }
    // right: the axial slice through the centre (anterior to the right, lateral up): labels in their
    // colours over the density in grey
    const int y = g.ny / 2;
    for (int py = 0; py < kPanel; ++py)
        for (int px = 0; px < kPanel; ++px) {
            const int x = std::min(g.nx - 1, px * g.nx / kPanel);
            const int z = std::min(g.nz - 1, (kPanel - 1 - py) * g.nz / kPanel);
            const size_t v = g.index(x, y, z);
            const int grey = ph.density[v];
            const uint8_t label = ph.label[v];
            int r = grey, gr = grey, b = grey;
            if (label > tsr::dataset::kBone) {
                const auto c = tsr::dataset::voxelColour(label, ph.tone[v], 128);
                r = (c[0] + grey) / 2;
                gr = (c[1] + grey) / 2;
                b = (c[2] + grey) / 2;
            }
            image.setPixel(kPanel + px, py, qRgb(r, gr, b));
        }
    if (!image.save(QString::fromStdString(path), "PNG")) {
        if (error) *error = path + ": the preview cannot be written";
        return false;
    }
    return true;
}

}  // namespace tsr::dataset
