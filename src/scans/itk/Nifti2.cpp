/*
 * Loads a NIfTI file with the reference library and turns it into a ScanImage of floats in LPS
 * millimetres. The shape is checked first, then the index-to-world matrix is chosen, flipped from
 * RAS and split into spacing, direction and origin. Last, the voxels are converted from their
 * stored type with the file's slope and intercept. The result is built in a local and moved out at
 * the end, so a failure leaves the caller's image unchanged.
 */
#include "scans/itk/Nifti2.h"

#include <nifti2_io.h>

#include <cmath>
#include <memory>

namespace tsr::scans {

namespace {

// Lets unique_ptr release the header and the voxels together on every early return.
struct Free {
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// `out` must have its final size already, as that sets how many values are read from `data`. With
// slope 2 and intercept -1024 a stored 1000 becomes 976.
template <class T>
void convert(const void* data, std::vector<float>& out, double slope, double intercept) {
    const T* p = static_cast<const T*>(data);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<double>(p[i]) * slope + intercept);
}

}  // namespace

bool readNiftiLibrary(const std::string& path, ScanImage& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    nifti_set_debug_level(0);
    // The 1 asks for the voxels as well as the header.
    std::unique_ptr<nifti_image, Free> image(nifti_image_read(path.c_str(), 1));
    if (!image || !image->data) return fail("cannot be read: not a NIfTI image or truncated");
    const nifti_image& n = *image;
    // dim[0] is the number of dimensions. Extra axes of length 1 pass, so a 4D file with a single
    // time point is accepted.
    for (int a = 4; a <= 7 && a <= n.dim[0]; ++a)
        if (n.dim[a] > 1) return fail("a " + std::to_string(n.dim[0]) + "D image; one 3D volume is needed");
    if (n.nx < 2 || n.ny < 2 || n.nz < 2) return fail("a 2D image; a volume is needed");
    if (n.nx > 4096 || n.ny > 4096 || n.nz > 4096) return fail("larger than 4096 voxels along an axis");
    ScanImage s;
    s.size = {static_cast<int>(n.nx), static_cast<int>(n.ny), static_cast<int>(n.nz)};
    // the world transform: sform, else qform, else the voxel size alone; RAS to LPS negates x and y
    const nifti_dmat44& m = n.sform_code > 0 ? n.sto_xyz : n.qto_xyz;
    double a[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = (r < 2 ? -1.0 : 1.0) * m.m[r][c];
    // Without either transform the matrix is diag(-dx, -dy, dz) with a zero origin.
    if (n.sform_code <= 0 && n.qform_code <= 0) {
        const double h[3] = {n.dx, n.dy, n.dz};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) a[r][c] = c == r ? (r < 2 ? -1.0 : 1.0) * h[c] : 0.0;
    }
    // A column's length is the spacing and the rest its unit direction: (-0.3, 0.4, 0) gives 0.5
    // mm along (-0.6, 0.8, 0).
    for (int c = 0; c < 3; ++c) {
        const double len = std::sqrt(a[0][c] * a[0][c] + a[1][c] * a[1][c] + a[2][c] * a[2][c]);
        // Written as !(len > 0) so that a NaN fails too.
        if (!(len > 0) || !std::isfinite(len)) return fail("the voxel spacing is not positive");
        s.spacing[static_cast<size_t>(c)] = len;
        for (int r = 0; r < 3; ++r) s.direction[static_cast<size_t>(3 * r + c)] = a[r][c] / len;
    }
    s.origin = {a[0][3], a[1][3], a[2][3]};
    if (const std::string why = geometryFault(s); !why.empty()) return fail(why);
    s.voxels.resize(s.count());
    // In NIfTI a slope of 0 means unscaled values, and the intercept is then ignored as well.
    const double slope = n.scl_slope != 0.0 && std::isfinite(n.scl_slope) ? n.scl_slope : 1.0;
    const double intercept = n.scl_slope != 0.0 && std::isfinite(n.scl_inter) ? n.scl_inter : 0.0;
    switch (n.datatype) {
        case DT_UINT8:
            convert<uint8_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_INT8:
            convert<int8_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_INT16:
            convert<int16_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_UINT16:
            convert<uint16_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_INT32:
            convert<int32_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_UINT32:
            convert<uint32_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_INT64:
            convert<int64_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_UINT64:
            convert<uint64_t>(n.data, s.voxels, slope, intercept);
            break;
        case DT_FLOAT32:
            convert<float>(n.data, s.voxels, slope, intercept);
            break;
        case DT_FLOAT64:
            convert<double>(n.data, s.voxels, slope, intercept);
            break;
        default:
            return fail("voxels of NIfTI data type " + std::to_string(n.datatype) +
                        "; a scalar volume is needed");
    }
    out = std::move(s);
    return true;
}

}  // namespace tsr::scans
