// The proxy cube cut by a plane: kept faces, the cap, and their order (no GL needed).
#include "render/ProxyGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsr {
namespace {

// Area of a planar polygon in the order given (a wrongly ordered polygon comes out smaller).
float polygonArea(const std::vector<ProxyVertex>& polygon) {
    Vector3 sum;
    for (size_t i = 0; i < polygon.size(); ++i)
        sum += polygon[i].position().cross(polygon[(i + 1) % polygon.size()].position());
    return 0.5f * sum.length();
}

// Every turn of the polygon bends the same way.
bool convexInOrder(const std::vector<ProxyVertex>& polygon, const Vector3& normal) {
    int positive = 0, negative = 0;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const Vector3 a = polygon[(i + 1) % n].position() - polygon[i].position();
        const Vector3 b = polygon[(i + 2) % n].position() - polygon[(i + 1) % n].position();
        const float turn = a.cross(b).dot(normal);
        if (turn > 1e-6f) ++positive;
        if (turn < -1e-6f) ++negative;
    }
    return positive == 0 || negative == 0;
}

struct CutCase {
    const char* name;
    Vector3 point;
    Vector3 normal;
    float faceArea;  // all clipped faces together
    size_t capPoints;
    float capArea;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class ProxyCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ProxyCutTest, KeptFacesAndCapCloseTheKeptPartOfTheCube) {
    const CutCase& c = GetParam();
    ProxyGeometry proxy;
    const Plane plane(c.point, c.normal);
    proxy.cut(plane);

    float faces = 0.0f;
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const Face& face = proxy.face(f);
        for (const ProxyVertex& v : face.clipped) EXPECT_LE(plane.value(v.position()), 1e-5f);
        if (face.clipped.size() >= 3) {
            EXPECT_TRUE(convexInOrder(face.clipped, face.plane.normal));
        }
        faces += face.clipped.size() >= 3 ? polygonArea(face.clipped) : 0.0f;
    }
    EXPECT_NEAR(faces, c.faceArea, 1e-4f);

    EXPECT_EQ(proxy.cap().size(), c.capPoints);
    EXPECT_EQ(proxy.hasCap(), c.capPoints > 0);
    EXPECT_NEAR(polygonArea(proxy.cap()), c.capArea, 1e-4f);
    EXPECT_TRUE(convexInOrder(proxy.cap(), plane.normal));
    for (size_t i = 0; i < proxy.cap().size(); ++i) {
        const Vector3 p = proxy.cap()[i].position();
        EXPECT_NEAR(plane.value(p), 0.0f, 1e-5f);
        EXPECT_TRUE(insideUnitCube(p));
        for (size_t j = 0; j < i; ++j) EXPECT_GT((proxy.cap()[j].position() - p).length(), 0.001f);
    }
    EXPECT_EQ(proxy.capNormal(), -plane.normal);
}

const float hexagon = 3.0f * std::sqrt(3.0f) / 4.0f;
const float triangle = std::sqrt(3.0f) / 2.0f;

INSTANTIATE_TEST_SUITE_P(
    Planes, ProxyCutTest,
    ::testing::Values(CutCase{"missesOnTheKeptSide", {0.5f, 0.5f, 1.5f}, {0, 0, 1}, 6.0f, 0, 0.0f},
                      CutCase{"initialPlane", {0.5f, 0.5f, 1.5f}, {0.1f, 0.1f, 1.0f}, 6.0f, 0, 0.0f},
                      CutCase{"missesOnTheOtherSide", {0.5f, 0.5f, -0.5f}, {0, 0, 1}, 0.0f, 0, 0.0f},
                      CutCase{"centreFacingPlusZ", {0.5f, 0.5f, 0.5f}, {0, 0, 1}, 3.0f, 4, 1.0f},
                      // a plane facing a negative axis gets a proper cap too
                      CutCase{"centreFacingMinusZ", {0.5f, 0.5f, 0.5f}, {0, 0, -1}, 3.0f, 4, 1.0f},
                      CutCase{"centreFacingMinusX", {0.5f, 0.5f, 0.5f}, {-1, 0, 0}, 3.0f, 4, 1.0f},
                      CutCase{"centreDiagonal", {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 3.0f, 6, hexagon},
                      CutCase{"centreDiagonalBackwards", {0.5f, 0.5f, 0.5f}, {-1, -1, -1}, 3.0f, 6, hexagon},
                      // through three corners: each corner is found on several faces, kept once
                      CutCase{"throughThreeCorners", {1.0f, 0.0f, 0.0f}, {1, 1, 1}, 1.5f, 3, triangle},
                      // touching a corner or an edge from outside cuts no polygon: no cap (lighting stays on)
                      CutCase{"touchesACorner", {1.0f, 1.0f, 1.0f}, {1, 1, 1}, 6.0f, 0, 0.0f},
                      CutCase{"touchesAnEdge", {1.0f, 1.0f, 0.5f}, {1, 1, 0}, 6.0f, 0, 0.0f},
                      CutCase{"touchesACornerFacingBack", {0.0f, 0.0f, 0.0f}, {1, 1, 1}, 0.0f, 0, 0.0f},
                      // sides 0.25 + 0.35 + 0.4 + 0.2 under z = 0.35 - 0.2x + 0.1y, bottom 1; cap |n| / n.z
                      CutCase{"tilted", {0.5f, 0.5f, 0.3f}, {0.2f, -0.1f, 1.0f}, 2.2f, 4, std::sqrt(1.05f)}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(ProxyCutTest, CornersOffTheirPlaneAreReportedOnTheConsole) {
    ::testing::internal::CaptureStdout();
    ProxyGeometry proxy;  // the table's corners all lie in their planes
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    Face face;
    face.plane.set({0, 0, 1}, {0, 0, 1});
    ::testing::internal::CaptureStdout();
    face.setCorners({0, 0, 1}, {1, 0, 1}, {1, 1, 2}, {0, 1, 1});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "point p2: 1 1 2 not in plane \n");
}

TEST(ProxyCutTest, RepeatedCutsStartAfresh) {
    ProxyGeometry proxy;
    proxy.cut(Plane({0.5f, 0.5f, 0.5f}, {1, 1, 1}));
    proxy.cut(Plane({0.5f, 0.5f, 2.0f}, {0, 0, 1}));
    EXPECT_FALSE(proxy.hasCap());
    EXPECT_TRUE(proxy.cap().empty());
    for (int f = 0; f < 6; ++f) EXPECT_EQ(proxy.face(f).clipped.size(), 4u);
}

}  // namespace
}  // namespace tsr
