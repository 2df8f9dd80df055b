/*
 * Computes signed distances from a point to spheres, ellipsoids and tubes. Tube::smooth turns a
 * few control points into a dense polyline for the constructor, which boxes each segment and each
 * run of kChunk segments. Tube::sdf walks those boxes in the same order to skip segments that
 * cannot be nearest.
 */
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
    // At the centre both lengths vanish and the quotient would be 0/0, so the depth there, the
    // smallest semi-axis, is returned directly.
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
        if (i % kChunk == 0) chunkBox_.emplace_back();
        chunkBox_.back().add(b);
    }
    // A single point has no segment, so it gets its box here; sdf handles it as a sphere before
    // using chunks.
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
        // The end spans lack an outer neighbour, so one is mirrored: controls at 0 and 10 give p0
        // = -10.
        V3 p0 = i > 0 ? c[i - 1] : c[i] * 2.0 - c[i + 1];
        V3 p3 = i + 2 < n ? c[i + 2] : c[i + 1] * 2.0 - c[i];
        for (int s = 0; s < perSegment; ++s) {
            double t = static_cast<double>(s) / perSegment;
            pts.push_back(catmullRom(p0, c[i], c[i + 1], p3, t));
            rad.push_back(r[i] + (r[i + 1] - r[i]) * smoothstep(0, 1, t));
        }
    }
    // The spans stop short of t = 1, so the end point is added here; c must not be empty.
    pts.push_back(c.back());
    rad.push_back(r.back());
    return Tube(std::move(pts), std::move(rad));
}

double Tube::sdf(const V3& p) const {
    if (pts_.size() == 1) return length(p - pts_[0]) - rad_[0];
    // squared distance from p to a box (0 inside)
    auto boxDist2 = [&p](const Box& b) {
        double dx = std::max(0.0, std::max(b.lo.x - p.x, p.x - b.hi.x));
        double dy = std::max(0.0, std::max(b.lo.y - p.y, p.y - b.hi.y));
        double dz = std::max(0.0, std::max(b.lo.z - p.z, p.z - b.hi.z));
        return dx * dx + dy * dy + dz * dz;
    };
    double best = 1e9;
    const size_t segments = pts_.size() - 1;
    for (size_t c = 0; c < chunkBox_.size(); ++c) {
        // the tube lies inside its boxes: a box further away than the best distance cannot win
        double cd = boxDist2(chunkBox_[c]);
        if (cd > 0 && best > 0 && cd >= best * best) continue;
        const size_t end = std::min(segments, (c + 1) * kChunk);
        for (size_t i = c * kChunk; i < end; ++i) {
            double bd = boxDist2(segBox_[i]);
            if (bd > 0 && best > 0 && bd >= best * best) continue;
            // Outside a segment's box the distance to that segment is positive, so it cannot beat
            // a best that is already zero or negative.
            if (bd > 0 && best <= 0) continue;
            V3 a = pts_[i], ab = pts_[i + 1] - a;
            double l2 = dot(ab, ab);
            // Coincident points give l2 = 0; t = 0 then avoids dividing by zero.
            double t = l2 > 0 ? clamp01(dot(p - a, ab) / l2) : 0.0;
            double d = length(p - (a + ab * t)) - (rad_[i] + (rad_[i + 1] - rad_[i]) * t);
            best = std::min(best, d);
        }
    }
    return best;
}

}  // namespace tsr::dataset
