#include "Shapes.h"

#include <algorithm>

namespace tsr::dataset {

double sdSphere(const V3& p, const V3& c, double r) {
    return length(p - c) - r;
}

double sdEllipsoid(const V3& p, const V3& c, const V3& r) {
    V3 q = p - c;
    V3 k0{q.x / r.x, q.y / r.y, q.z / r.z};
    V3 k1{q.x / (r.x * r.x), q.y / (r.y * r.y), q.z / (r.z * r.z)};
    double a = length(k0), b = length(k1);
    if (b < 1e-12) return -std::fmin(r.x, std::fmin(r.y, r.z));
    return a * (a - 1.0) / b;
}

double sdEllipsoidAxes(const V3& p, const V3& c, const V3& u, const V3& v, const V3& w, const V3& r) {
    V3 q = p - c;
    return sdEllipsoid(V3{dot(q, u), dot(q, v), dot(q, w)}, V3{}, r);
}

V3 catmullRom(const V3& p0, const V3& p1, const V3& p2, const V3& p3, double t) {
    double t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0 + (p2 - p0) * t + (p0 * 2.0 - p1 * 5.0 + p2 * 4.0 - p3) * t2 +
            (p1 * 3.0 - p0 - p2 * 3.0 + p3) * t3) *
           0.5;
}

Tube::Tube(std::vector<V3> points, std::vector<double> radii)
    : pts_(std::move(points)), rad_(std::move(radii)) {
    for (size_t i = 0; i + 1 < pts_.size(); ++i) {
        Box b;
        b.add(pts_[i], rad_[i]);
        b.add(pts_[i + 1], rad_[i + 1]);
        segBox_.push_back(b);
        box_.add(b);
    }
    if (pts_.size() == 1) {
        Box b;
        b.add(pts_[0], rad_[0]);
        segBox_.push_back(b);
        box_.add(b);
    }
}

Tube Tube::smooth(const std::vector<V3>& c, const std::vector<double>& r, int perSegment) {
    std::vector<V3> pts;
    std::vector<double> rad;
    const size_t n = c.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        V3 p0 = i > 0 ? c[i - 1] : c[i] * 2.0 - c[i + 1];
        V3 p3 = i + 2 < n ? c[i + 2] : c[i + 1] * 2.0 - c[i];
        for (int s = 0; s < perSegment; ++s) {
            double t = static_cast<double>(s) / perSegment;
            pts.push_back(catmullRom(p0, c[i], c[i + 1], p3, t));
            rad.push_back(r[i] + (r[i + 1] - r[i]) * smoothstep(0, 1, t));
        }
    }
    pts.push_back(c.back());
    rad.push_back(r.back());
    return Tube(std::move(pts), std::move(rad));
}

double Tube::sdf(const V3& p) const {
    double best = 1e9;
    if (pts_.size() == 1) return length(p - pts_[0]) - rad_[0];
    for (size_t i = 0; i + 1 < pts_.size(); ++i) {
        const Box& b = segBox_[i];
        // a segment whose box is further away than the best distance so far cannot win
        double dx = std::fmax(0.0, std::fmax(b.lo.x - p.x, p.x - b.hi.x));
        double dy = std::fmax(0.0, std::fmax(b.lo.y - p.y, p.y - b.hi.y));
        double dz = std::fmax(0.0, std::fmax(b.lo.z - p.z, p.z - b.hi.z));
        double boxDist = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (boxDist > 0 && boxDist >= best) continue;
        V3 a = pts_[i], ab = pts_[i + 1] - a;
        double l2 = dot(ab, ab);
        double t = l2 > 0 ? clamp01(dot(p - a, ab) / l2) : 0.0;
        double d = length(p - (a + ab * t)) - (rad_[i] + (rad_[i + 1] - rad_[i]) * t);
        best = std::fmin(best, d);
    }
    return best;
}

}  // namespace tsr::dataset
