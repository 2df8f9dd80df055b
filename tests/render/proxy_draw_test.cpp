// The proxy drawn on real GL: back faces hold the exit points of the rays, the cap their entry points.
#include <GL/glew.h>

#include "render/FramebufferPool.h"
#include "render/ProxyGeometry.h"
#include "render/RenderTarget.h"
#include "support/GLTestContext.h"
#include "shader_test_util.h"

#include <GL/glu.h>

#include <cmath>
#include <optional>

namespace tsr {
namespace {

// Draws the cut proxy cube into a float target and compares the pixels with points calculated from
// the ray through each pixel centre. The colours drawn are positions in the unit cube, so red,
// green and blue read back as x, y and z. loadCamera sets the GL matrices and viewport, and
// rayDirection reads them back, so they must still be in force when the rays are computed. One
// test looks from outside and checks exit points against slabs; the other puts the eye inside and
// checks the cap.
constexpr int kSize = 64;

struct Camera {
    Vector3 eye;
    Vector3 target;
    Vector3 up;
    double fovy = 50.0;
};

// Slab test of the ray eye + t*dir against the cube [lo, hi]^3: (entry t, exit t) or nothing.
std::optional<std::pair<float, float>> slabs(const Vector3& eye, const Vector3& dir, float lo, float hi) {
    // The interval starts practically unbounded, and each axis narrows it to the part of the ray
    // between its two planes.
    float t0 = -1e30f, t1 = 1e30f;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to these planes would divide by almost zero. It either misses the cube
        // altogether or is not limited by this axis.
        if (std::fabs(dir[i]) < 1e-12f) {
            if (eye[i] < lo || eye[i] > hi) return std::nullopt;
            continue;
        }
        float a = (lo - eye[i]) / dir[i], b = (hi - eye[i]) / dir[i];
        // A negative direction meets the upper plane first: from 3 along -1 to the cube [0, 1], a
        // = 3 and b = 2 become 2 and 3.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    // Crossed bounds mean a miss, and an exit at or behind the eye means the cube lies behind it.
    // A negative entry alone is kept: the eye is then inside.
    if (t0 > t1 || t1 <= 0.0f) return std::nullopt;
    return std::make_pair(t0, t1);
}

class ProxyDrawTest : public test::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        log = std::make_unique<test::ScopedLog>("proxy_draw");
        // An 8-bit target would round positions to steps of 1/255, about 0.004, too coarse for the
        // tolerance of 0.002 used below.
        target = std::make_unique<RenderTarget>(kSize, GL_RGBA32F, pool);
        ASSERT_TRUE(target->isValid());
    }
    void TearDown() override {
        target.reset();
        log.reset();
    }

    void loadCamera(const Camera& c) {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The near plane at 0.01 stays well in front of the cap, which lies 0.1 from the eye, so
        // GL's own clipping does not remove it.
        gluPerspective(c.fovy, 1.0, 0.01, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(c.eye.x(), c.eye.y(), c.eye.z(), c.target.x(), c.target.y(), c.target.z(), c.up.x(),
                  c.up.y(), c.up.z());
    }

    // The ray through the centre of pixel (x, y) in the volume frame.
    static Vector3 rayDirection(const Vector3& eye, int x, int y) {
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        GLdouble px, py, pz;
        // The added 0.5 moves from the pixel's corner to its centre. Any window depth would do,
        // since only the direction from the eye is used.
        gluUnProject(x + 0.5, y + 0.5, 0.5, mv, pr, vp, &px, &py, &pz);
        return (Vector3(static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz)) - eye)
            .normalised();
    }

    // Declared before target, so that it is destroyed after the target built on it.
    FramebufferPool pool;
    std::unique_ptr<test::ScopedLog> log;
    std::unique_ptr<RenderTarget> target;
};

TEST_F(ProxyDrawTest, BackFacesHoldTheAnalyticExitPointsOfTheUnitCube) {
    const Camera cameras[] = {
        {{2.2f, 1.7f, 2.9f}, {0.5f, 0.5f, 0.5f}, {0, 1, 0}},
        {{-1.4f, 0.3f, -0.9f}, {0.5f, 0.6f, 0.4f}, {0, 0, 1}},
        {{0.5f, 0.5f, 3.0f}, {0.5f, 0.5f, 0.5f}, {0, 1, 0}, 30.0},  // straight down the z axis
    };
    ProxyGeometry proxy;
    // The side with negative plane values is kept: even the corner (1, 1, 1) gives 0.05 + 0.05 -
    // 0.5 = -0.4 before normalising.
    proxy.cut(Plane({0.5f, 0.5f, 1.5f}, Vector3(0.1f, 0.1f, 1.0f)));  // the renderer's initial plane: no cut
    int compared = 0;
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.eye);
        target->bind();
        loadCamera(c);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        // With front faces culled, a ray through the convex cube meets just the face it leaves by,
        // so the pixel holds the exit point.
        glCullFace(GL_FRONT);
        proxy.drawFaces();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        const std::vector<float> pixels = test::readFloats(0, 0, kSize, kSize);
        if (&c == &cameras[0]) test::savePng("/tmp/render_base_backfaces.png", kSize, kSize);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const Vector3 dir = rayDirection(c.eye, x, y);
                const float* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
                // A cube 0.01 smaller and one 0.01 larger sort the pixels: a ray missing the
                // larger must show the clear colour, one hitting the smaller must show an exit
                // point, and those between are skipped.
                const auto inner = slabs(c.eye, dir, 0.01f, 0.99f);
                const auto outer = slabs(c.eye, dir, -0.01f, 1.01f);
                if (!outer) {
                    EXPECT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f) << x << "," << y;  // the clear colour
                    continue;
                }
                if (!inner) continue;  // at the silhouette: coverage is the rasteriser's choice
                const auto exact = slabs(c.eye, dir, 0.0f, 1.0f);
                // exact needs no check, because a ray that hits the smaller cube also hits the
                // unit cube around it.
                const Vector3 exit = c.eye + exact->second * dir;
                EXPECT_NEAR(p[0], exit.x(), 2e-3f) << x << "," << y;
                EXPECT_NEAR(p[1], exit.y(), 2e-3f) << x << "," << y;
                EXPECT_NEAR(p[2], exit.z(), 2e-3f) << x << "," << y;
                // The faces write alpha 0, the same as the clear colour, so alpha does not tell a
                // hit from a miss.
                EXPECT_EQ(p[3], 0.0f);
                ++compared;
            }
        }
        target->unbind();
    }
    EXPECT_GT(compared, kSize * kSize / 2);  // most pixels see the cube
}

TEST_F(ProxyDrawTest, WithTheCameraInsideTheCubeTheCapHoldsTheEntryPointsOnTheNearPlane) {
    // the renderer's clip plane: dist in front of the camera along the viewing direction
    const Vector3 eye(0.5f, 0.45f, 0.8f);
    const Vector3 backward(0.0f, 0.0f, 1.0f);
    const float dist = 0.1f;
    ProxyGeometry proxy;
    // The plane passes through z = 0.7 facing +z, so the part around the eye is cut away and z <=
    // 0.7 remains, closed by the cap.
    proxy.cut(Plane(eye - dist * backward, backward));
    ASSERT_TRUE(proxy.hasCap());

    target->bind();
    loadCamera({eye, eye - backward, {0, 1, 0}, 90.0});
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    proxy.drawFaces();
    proxy.drawCap();
    glDisable(GL_DEPTH_TEST);
    // Culling was off before the draw calls and must be off after them.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    const std::vector<float> pixels = test::readFloats(0, 0, kSize, kSize);
    test::savePng("/tmp/render_base_cap.png", kSize, kSize);
    target->unbind();
    int onCap = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Vector3 dir = rayDirection(eye, x, y);
            // dir has length 1, so t is longer than dist for slanted rays: at 45 degrees dir.z is
            // about -0.707 and t about 0.141, which still descends exactly 0.1.
            const float t = dist / -dir.z();  // reaches z = 0.7
            const Vector3 entry = eye + t * dir;
            if (!insideUnitCubeHalfOpen(entry) || entry.x() < 0.01f || entry.y() < 0.01f ||
                entry.x() > 0.99f || entry.y() > 0.99f)
                continue;
            const float* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
            EXPECT_NEAR(p[0], entry.x(), 2e-3f);
            EXPECT_NEAR(p[1], entry.y(), 2e-3f);
            EXPECT_NEAR(p[2], 0.7f, 2e-3f);
            ++onCap;
        }
    }
    // At distance 0.1 a 90 degree view reaches 0.1 to each side, x from 0.4 to 0.6 and y from 0.35
    // to 0.55, so no pixel may have been skipped above.
    EXPECT_EQ(onCap, kSize * kSize);  // the section fills the 90 degree view
}

}  // namespace
}  // namespace tsr
