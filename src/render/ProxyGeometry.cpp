/*
 * Clips the unit cube by a plane and closes the hole with a polygon. ProxyGeometry::cut() has each
 * face clip itself and record where its edges cross the plane; buildCap() then gathers those
 * crossings, drops the doubles, flattens them to 2D and links them into a ring. The draw methods
 * send the stored result and compute no clipping, so they show the last cut, or the whole cube
 * before the first one.
 */
#include "render/ProxyGeometry.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tsr {

namespace {

constexpr float unassignedKey = 1000000.0f;
constexpr float duplicateDistance = 0.001f;
constexpr size_t maxCapPoints = 20;

// The bounds are inclusive, so a crossing exactly on a corner counts. For a crossing found on the
// endless line through a cube edge, this is also the test that it lies on the edge itself.
bool insideClosedCube(const Vector3& p) {
    return p.x() >= 0.0f && p.x() <= 1.0f && p.y() >= 0.0f && p.y() <= 1.0f && p.z() >= 0.0f && p.z() <= 1.0f;
}

// glVertex3f comes last because it emits the vertex with the colour and texture coordinate current
// at that moment.
void emit(const ProxyVertex& v, const Vector3& scale) {
    glColor4f(v.x, v.y, v.z, 0.0f);
    glMultiTexCoord3f(GL_TEXTURE1, v.x, v.y, v.z);
    glVertex3f(scale.x() * v.x, scale.y() * v.y, scale.z() * v.z);
}

}  // namespace

void Plane::set(const Vector3& p, const Vector3& n) {
    point = p;
    normal = n.normalised();
    a = normal.x();
    b = normal.y();
    c = normal.z();
    // Uses the normalised normal, so value() is a signed distance. Point (0, 0, 0.5) with normal
    // (0, 0, 2) gives d = -0.5: the corner at z = 0 has value -0.5 and is kept, the one at z = 1
    // has 0.5 and is cut off.
    d = -normal.dot(point);
}

EdgeRay::EdgeRay(const Vector3& from, const Vector3& to) : origin(from), direction((to - from).normalised()) {
    for (int i = 0; i < 3; ++i) {
        inverseDirection[i] = 1.0f / direction[i];
        negative[i] = inverseDirection[i] < 0.0f;
    }
}

// The plane must be set before this call, since the check below measures the corners against it.
void Face::setCorners(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    corners[0] = p0;
    corners[1] = p1;
    corners[2] = p2;
    corners[3] = p3;
    for (int k = 0; k < 4; ++k) {
        if (plane.value(corners[k]) >= 0.001f) {
            std::cout << "point p" << k << ": " << corners[k].x() << " " << corners[k].y() << " "
                      << corners[k].z() << " not in plane " << std::endl;
        }
        // The modulo closes the loop: edge 3 runs from corner 3 back to corner 0.
        edges[k] = EdgeRay(corners[k], corners[(k + 1) % 4]);
    }
}

void Face::cut(const Plane& clip) {
    clipped.clear();
    intersections.clear();
    const Vector3& n = clip.normal;
    for (const EdgeRay& edge : edges) {
        const float m = n.dot(edge.direction);
        // An edge parallel to the plane has no single crossing, and dividing by m would fail; its
        // ends are judged by the corner test below.
        if (m == 0.0f) continue;
        // Solves n . (origin + t * direction) + d = 0. For the plane z = 0.5 and the edge from (1,
        // 0, 0) to (1, 0, 1), m = 1 and t = 0.5, so q = (1, 0, 0.5).
        const float t = -(n.dot(edge.origin) + clip.d) / m;
        const Vector3 q = edge.origin + t * edge.direction;
        if (!insideClosedCube(q)) continue;
        clipped.emplace_back(q);
        intersections.emplace_back(q);
    }
    // The comparison is strict because a corner on the plane already came in as the crossing of an
    // edge that meets the plane there. A face lying in the plane therefore ends up empty.
    for (const Vector3& corner : corners)
        if (n.dot(corner) + clip.d < 0.0f) clipped.emplace_back(corner);
    if (clipped.empty()) return;

    // order along the edges: a corner takes its edge's index, a point on edge k a key between k and k + 1
    for (int k = 0; k < 4; ++k) {
        // Corner 0 is also the end of edge 3, so the last pass replaces its key 0 by one above 3.
        // Crossings were added before corners and so get the lower key there. On the +z face cut
        // at x = 0.5, the keys 0.25, 2.25, 3 and 3.25 give (0.5, 0), (0.5, 1), (0, 1), (0, 0).
        const EdgeRay& edge = edges[k];
        int counter = 1;
        for (ProxyVertex& v : clipped) {
            const Vector3 p = v.position();
            if (p == edge.origin) {
                v.key = static_cast<float>(k);
            } else if ((p - edge.origin).normalised().dot(edge.direction) == 1.0f) {
                v.key = static_cast<float>(k) + 0.25f * static_cast<float>(counter);
                ++counter;
            }
        }
    }
    std::stable_sort(clipped.begin(), clipped.end(),
                     [](const ProxyVertex& l, const ProxyVertex& r) { return l.key < r.key; });
}

ProxyGeometry::ProxyGeometry() {
    const Vector3 points[6] = {{0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const Vector3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}};
    // Each row runs counter-clockwise seen from outside the cube, which is GL's default front
    // face; the edge order, and with it the clipped polygon's, follows from it.
    const Vector3 corners[6][4] = {
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
    };
    for (int i = 0; i < 6; ++i) {
        faces_[i].plane.set(points[i], normals[i]);
        faces_[i].setCorners(corners[i][0], corners[i][1], corners[i][2], corners[i][3]);
        // uncut: every face whole
        for (int k = 0; k < 4; ++k) faces_[i].clipped.emplace_back(corners[i][k]);
    }
}

void ProxyGeometry::cut(const Plane& clip) {
    static constexpr int order[6] = {0, 1, 2, 3, 5, 4};
    cap_.clear();
    for (int i : order) faces_[i].cut(clip);
    buildCap(clip.normal);
}

void ProxyGeometry::buildCap(const Vector3& normal) {
    // Points into the kept side, as value() falls in this direction.
    capNormal_ = -normal;
    // The order decides which copy of a shared point survives and which point starts the ring.
    static constexpr int order[6] = {0, 1, 2, 3, 5, 4};
    std::vector<ProxyVertex> gathered;
    for (int i : order)
        gathered.insert(gathered.end(), faces_[i].intersections.begin(), faces_[i].intersections.end());

    // the last point of each cluster survives
    std::vector<ProxyVertex> points;
    // A cube edge belongs to two faces, so its crossing arrives at least twice. The cut z = 0.5
    // gathers eight points from the four side faces, and four remain.
    for (size_t i = 0; i < gathered.size(); ++i) {
        bool duplicate = false;
        for (size_t j = i + 1; j < gathered.size() && !duplicate; ++j)
            duplicate = (gathered[j].position() - gathered[i].position()).length() < duplicateDistance;
        if (!duplicate) points.push_back(gathered[i]);
    }

    // project along the normal's largest component by magnitude (a signed comparison would flatten the
    // cap of a plane facing a negative axis onto a line)
    const float ax = std::fabs(normal.x()), ay = std::fabs(normal.y()), az = std::fabs(normal.z());
    // Ties go to the later axis: for (1, 1, 1) first y, then z is dropped, leaving u = x and v =
    // y.
    int dropped = ay >= ax ? 1 : 0;
    if (az >= (dropped == 1 ? ay : ax)) dropped = 2;
    for (ProxyVertex& p : points) {
        p.u = dropped == 0 ? p.y : p.x;
        p.v = dropped == 2 ? p.y : p.z;
        p.successor = -1;
        p.key = unassignedKey;
    }

    // successor of k: the point q with every other point on one side of the line k -> q
    int counter = 0;
    // With the points (0, 0), (1, 0), (1, 1), (0, 1), the step from (0, 0) to (1, 0) gives +1 for
    // (1, 1) and is rejected; the step to (0, 1) gives -1 for both others and is accepted. The
    // ring thus runs clockwise in (u, v).
    for (size_t k = 0; k < points.size(); ++k) {
        for (size_t q = 0; q < points.size(); ++q) {
            if (q == k) continue;
            const float eu = points[k].u - points[q].u;
            const float ev = points[k].v - points[q].v;
            bool accepted = true;
            for (size_t l = 0; l < points.size() && accepted; ++l) {
                if (l == k || l == q) continue;
                accepted = eu * (points[k].v - points[l].v) - ev * (points[k].u - points[l].u) <= 0.0f;
            }
            if (!accepted) continue;
            points[k].successor = static_cast<int>(q);
            points[k].key = static_cast<float>(counter++);
        }
    }

    // Reset before the first return, so that an abandoned ring leaves no cap; cut() has already
    // emptied cap_.
    hasCap_ = false;
    // a plane that only touches a corner or an edge leaves fewer than three points: no polygon, no cap
    if (points.size() < 3) return;
    cap_.push_back(points[0]);
    int next = points[0].successor;
    // The ring is complete when it comes back to point 0. A missing successor, or a chain that
    // circles without reaching point 0, is given up with an empty cap.
    while (next != 0) {
        if (next < 0 || static_cast<size_t>(next) >= points.size() || cap_.size() > maxCapPoints) {
            cap_.clear();
            return;
        }
        cap_.push_back(points[static_cast<size_t>(next)]);
        next = points[static_cast<size_t>(next)].successor;
    }
    hasCap_ = cap_.size() >= 3;
    if (!hasCap_) cap_.clear();
}

void ProxyGeometry::drawFaces() const {
    static constexpr int order[6] = {0, 1, 2, 3, 5, 4};
    for (int i : order) {
        const Face& face = faces_[i];
        if (face.clipped.size() < 2) continue;
        glBegin(GL_POLYGON);
        glNormal3f(face.plane.a, face.plane.b, face.plane.c);
        for (const ProxyVertex& v : face.clipped) emit(v, scale);
        glEnd();
    }
}

void ProxyGeometry::drawCap() const {
    // The ring's winding does not follow the sign of the cutting normal, so culling could hide the
    // cap. It is switched off even when there is no cap, and a caller that needs it must enable it
    // again.
    glDisable(GL_CULL_FACE);
    if (!hasCap_) return;
    glBegin(GL_POLYGON);
    for (const ProxyVertex& v : cap_) emit(v, scale);
    glEnd();
}

}  // namespace tsr
