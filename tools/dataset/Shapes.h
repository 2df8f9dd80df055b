// Signed-distance primitives (millimetres, negative inside) with bounding boxes for culling.
#pragma once

#include "Common.h"

#include <vector>

namespace tsr::dataset {

/// Axis-aligned box in millimetres.
struct Box {
    V3 lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    void add(const V3& p, double r) {
        lo = vmin(lo, p - V3{r, r, r});
        hi = vmax(hi, p + V3{r, r, r});
    }
    void add(const Box& b) {
        lo = vmin(lo, b.lo);
        hi = vmax(hi, b.hi);
    }
    Box grown(double m) const { return {lo - V3{m, m, m}, hi + V3{m, m, m}}; }
    bool contains(const V3& p) const {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
    bool empty() const { return lo.x > hi.x; }
};

/// Polynomial smooth minimum with blend radius k.
inline double smin(double a, double b, double k) {
    double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return b + (a - b) * h - k * h * (1 - h);
}
inline double smax(double a, double b, double k) {
    return -smin(-a, -b, k);
}

double sdSphere(const V3& p, const V3& c, double r);
/// Ellipsoid with axes along x, y, z (a bound, not exact, but smooth and correct in sign).
double sdEllipsoid(const V3& p, const V3& c, const V3& r);
/// Ellipsoid with arbitrary orthonormal axes u, v, w.
double sdEllipsoidAxes(const V3& p, const V3& c, const V3& u, const V3& v, const V3& w, const V3& r);

/// A tube along a polyline with a radius per point (rounded cones between points).
class Tube {
public:
    Tube() = default;
    Tube(std::vector<V3> points, std::vector<double> radii);
    /// Catmull-Rom smoothed tube through control points, `perSegment` samples per span.
    static Tube smooth(const std::vector<V3>& ctrl, const std::vector<double>& radii, int perSegment);
    double sdf(const V3& p) const;
    const Box& box() const { return box_; }
    const std::vector<V3>& points() const { return pts_; }
    const std::vector<double>& radii() const { return rad_; }

private:
    std::vector<V3> pts_;
    std::vector<double> rad_;
    std::vector<Box> segBox_;
    std::vector<Box> chunkBox_;  ///< union of kChunk consecutive segment boxes
    static constexpr size_t kChunk = 8;
    Box box_;
};

/// Catmull-Rom point at t in [0,1] between p1 and p2.
V3 catmullRom(const V3& p0, const V3& p1, const V3& p2, const V3& p3, double t);

}  // namespace tsr::dataset
