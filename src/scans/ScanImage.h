// A scan in patient coordinates (LPS millimetres, as DICOM defines them) and its resampling into the
// simulator's grid and frame (+x anterior, +y superior, +z lateral of a right ear).
#pragma once

#include "scans/HuMap.h"
#include "scans/LabelMap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsr::scans {

using Vec3 = std::array<double, 3>;

/// One scalar per voxel, x fastest. The physical point of index (i, j, k) is
/// origin + direction * diag(spacing) * (i, j, k), direction's column c being index axis c.
struct ScanImage {
    std::array<int, 3> size{0, 0, 0};
    Vec3 spacing{1, 1, 1};
    Vec3 origin{0, 0, 0};
    std::array<double, 9> direction{1, 0, 0, 0, 1, 0, 0, 0, 1};  ///< row-major
    std::vector<float> voxels;

    std::size_t count() const {
        return static_cast<std::size_t>(size[0]) * static_cast<std::size_t>(size[1]) *
               static_cast<std::size_t>(size[2]);
    }
    Vec3 physical(double i, double j, double k) const;
    /// The physical centre of the voxel box.
    Vec3 centre() const;
};

/// The simulator's voxel grid: 256 x 256 x 512 voxels of 0.2 x 0.2 x 0.1 mm (a 51.2 mm cube) at full size.
struct SimGrid {
    int nx = 256, ny = 256, nz = 512;
    double hx = 0.2, hy = 0.2, hz = 0.1;
    std::size_t count() const {
        return static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    }
};

/// Where the simulator's cube lies in the patient: its centre in LPS mm and the ear's side. A left ear
/// is mirrored (patient left becomes lateral) so that it appears as a right one.
struct Placement {
    Vec3 centre{0, 0, 0};
    bool left = false;

    /// Patient point (LPS mm) of a point of the cube (simulator mm from its corner).
    Vec3 toPatient(const SimGrid& g, const Vec3& sim) const;
    /// The index-to-patient geometry of the simulator's grid, for export.
    ScanImage gridGeometry(const SimGrid& g) const;
};

/// Empty voxels kept round every face of the cube (the textures need four).
inline constexpr int kBorderVoxels = 5;

using Progress = std::function<void(double fraction)>;

/// Samples the scan's Hounsfield units trilinearly at every voxel centre of the cube and maps them to
/// density bytes (round(density x 255)); outside the scan is air. The border is left empty.
std::vector<std::uint8_t> resampleDensity(const ScanImage& ct, const Placement& at, const SimGrid& g,
                                          const HuMap& map, int threads, const Progress& progress = {});

/// Nearest source value at every voxel centre, mapped to label ids by `map`; unmapped values (and the
/// outside of the label image) follow map.unmapped, judged against `density`.
std::vector<std::uint8_t> resampleLabels(const ScanImage& labels, const LabelMap& map, const Placement& at,
                                         const SimGrid& g, const std::vector<std::uint8_t>& density,
                                         int threads);

/// Labels without a segmentation: bone where density > 0, empty elsewhere.
std::vector<std::uint8_t> labelsFromDensity(const std::vector<std::uint8_t>& density);

/// Whether two scans share a voxel lattice: equal spacing and direction, the label image's origin on
/// the CT's lattice and its box inside the CT's (segmentation tools often crop). Empty when they match,
/// else what differs.
std::string geometryMismatch(const ScanImage& ct, const ScanImage& labels);

/// What makes a scan's geometry unusable (a spacing not positive, an origin or direction not finite, axes
/// that do not span space), or empty.
std::string geometryFault(const ScanImage& scan);

/// Runs fn(begin, end) over [0, count) on `threads` threads (the calling one among them).
void parallelRange(int count, int threads, const std::function<void(int, int)>& fn);

}  // namespace tsr::scans
