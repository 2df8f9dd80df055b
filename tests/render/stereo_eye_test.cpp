// The stereo camera of each eye (no GL needed).
#include "render/StereoCompositor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tsr {
namespace {

TEST(StereoEyeTest, FocalLengthThreeOnASquareViewGivesTheDocumentedFrusta) {
    const Vector3 P(0.2f, 0.1f, 5.0f), D(0.0f, 0.0f, 1.0f), U(0.0f, 1.0f, 0.0f);
    // Half the vertical opening is 25 degrees, so at the near plane of 0.3 the top edge is 0.3 *
    // 0.4663, about 0.1399.
    const float top = 0.3f * std::tan(25.0f * 3.14159265f / 180.0f);
    const StereoEye e0 = StereoCompositor::stereoEye(0, P, D, U, 3.0f, 512, 512);
    const StereoEye e1 = StereoCompositor::stereoEye(1, P, D, U, 3.0f, 512, 512);
    for (const StereoEye* e : {&e0, &e1}) {
        EXPECT_NEAR(e->eyeSeparation, 0.1f, 1e-6f);
        EXPECT_NEAR(e->nearPlane, 0.3f, 1e-6f);
        EXPECT_FLOAT_EQ(e->farPlane, 2000.0f);
        EXPECT_NEAR(e->top, top, 1e-6f);
        EXPECT_NEAR(e->bottom, -top, 1e-6f);
        EXPECT_NEAR(e->halfWidth, top, 1e-6f);
        // The shift fits half the separation scaled from the focal length to the near plane: 0.05
        // * 0.3 / 3 = 0.005.
        EXPECT_NEAR(e->delta, 0.005f, 1e-7f);
    }
    // The two frusta keep the full width of 2 * top and move by delta in opposite directions: eye
    // 0 runs from about -0.1449 to 0.1349, eye 1 from -0.1349 to 0.1449.
    EXPECT_NEAR(e0.left, -top - 0.005f, 1e-6f);
    EXPECT_NEAR(e0.right, top - 0.005f, 1e-6f);
    EXPECT_NEAR(e1.left, -top + 0.005f, 1e-6f);
    EXPECT_NEAR(e1.right, top + 0.005f, 1e-6f);

    // s = normalize(D x U) * separation / 2 = (-0.05, 0, 0); eye 0 at P - s
    EXPECT_NEAR(e0.position.x(), 0.25f, 1e-6f);
    EXPECT_NEAR(e1.position.x(), 0.15f, 1e-6f);
    EXPECT_FLOAT_EQ(e0.position.z(), 5.0f);
    EXPECT_NEAR(e0.centre.z(), 8.0f, 1e-6f);
    EXPECT_EQ(e0.view, Matrix4::lookAt(e0.position, e0.centre, U));
    const Matrix4 product = e0.viewInverse * e0.view;
    // The product is rounded float arithmetic, hence a tolerance here, while the GL copy below
    // must match bit for bit.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Matrix4::identity().m[i], 1e-5f);
    float gl[16];
    e0.view.toGL(gl);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(e0.viewGL[i], gl[i]);
}

TEST(StereoEyeTest, AWideViewWidensTheFrustumByItsAspect) {
    const StereoEye e = StereoCompositor::stereoEye(0, {0, 0, 2}, {0, 0, 1}, {0, 1, 0}, 3.0f, 1024, 512);
    // The aspect is 1024 / 512 = 2, so the half width is twice the top. The eye's shift cancels
    // out in right - left, which leaves 4 * top.
    EXPECT_NEAR(e.halfWidth, 2.0f * e.top, 1e-6f);
    EXPECT_NEAR(e.right - e.left, 4.0f * e.top, 1e-6f);
}

}  // namespace
}  // namespace tsr
