#pragma once
// The unit cube that the rays start and end on, cut by the near plane and closed with a cap.
#include "math/Vector3.h"

#include <vector>

namespace tsr {

/// A plane through `point` with unit `normal`; (a, b, c, d) with d = -(normal . point). The kept side is
/// value(p) < 0.
struct Plane {
    Vector3 point;
    Vector3 normal{0.0f, 0.0f, 1.0f};
    float a = 0.0f, b = 0.0f, c = 1.0f, d = 0.0f;

    Plane() = default;
    /// Normalises the normal.
    Plane(const Vector3& point, const Vector3& normal) { set(point, normal); }
    void set(const Vector3& point, const Vector3& normal);
    float value(const Vector3& p) const { return a * p.x() + b * p.y() + c * p.z() + d; }
};

/// An edge of a face: origin, unit direction, reciprocal direction and the sign of each reciprocal.
struct EdgeRay {
    Vector3 origin;
    Vector3 direction;
    Vector3 inverseDirection;
    bool negative[3] = {false, false, false};

    EdgeRay() = default;
    EdgeRay(const Vector3& from, const Vector3& to);
};

/// A vertex of a clipped polygon or of the cap.
struct ProxyVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float u = 0.0f, v = 0.0f;  // projected 2D position (cap)
    int successor = -1;        // next cap point (cap); -1 = none
    float key = 1000000.0f;    // order key along the face's edges

    ProxyVertex() = default;
    explicit ProxyVertex(const Vector3& p) : x(p.x()), y(p.y()), z(p.z()) {}
    Vector3 position() const { return {x, y, z}; }
};

/// A face of the cube: its plane, corners, edges and the part kept by the last cut.
struct Face {
    Plane plane;
    Vector3 corners[4];
    EdgeRay edges[4];
    std::vector<ProxyVertex> clipped;
    std::vector<ProxyVertex> intersections;

    /// Stores the corners and builds the edges; a corner off the face's plane writes "point pK: x y z not
    /// in plane " to the console.
    void setCorners(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);
    /// Keeps the part on the plane's kept side, in the order of the edges.
    void cut(const Plane& clip);
};

/// The proxy geometry: six faces (+z, -z, +y, -y, +x, -x), the cap and the drawing scale. Vertices are drawn
/// with colour (x, y, z, 0), texture coordinates (x, y, z) on GL_TEXTURE1 and position scale * (x, y, z).
class ProxyGeometry {
public:
    /// The six faces of [0, 1]^3, uncut (every face whole, no cap).
    ProxyGeometry();

    /// Cuts every face by `clip` and rebuilds the cap (the closed section of the cube by the plane).
    void cut(const Plane& clip);
    /// The clipped faces 0, 1, 2, 3, 5, 4, each a GL_POLYGON with the face's normal.
    void drawFaces() const;
    /// Disables face culling (left disabled) and draws the cap polygon without a normal.
    void drawCap() const;

    /// True only when the plane cuts a polygon (three points or more) out of the cube; a plane that merely
    /// touches a corner or an edge has no cap.
    bool hasCap() const { return hasCap_; }
    const std::vector<ProxyVertex>& cap() const { return cap_; }
    const Vector3& capNormal() const { return capNormal_; }
    const Face& face(int index) const { return faces_[index]; }
    Vector3 scale{1.0f, 1.0f, 1.0f};

private:
    void buildCap(const Vector3& normal);

    Face faces_[6];
    Vector3 capNormal_;
    std::vector<ProxyVertex> cap_;
    bool hasCap_ = false;
};

}  // namespace tsr
