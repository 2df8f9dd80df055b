/*
 * Checks Vector3, Matrix4 and Frame3 against values worked out by hand, and so pins down the
 * conventions that code using them depends on. Matrices are stored row by row and multiply column
 * vectors, so the translation sits in elements 3, 7 and 11 and the right-hand factor of a product
 * acts first. Degenerate input, such as a zero vector or a singular matrix, is expected to give
 * non-finite numbers instead of an error. Exact comparison is kept for results that involve no
 * rounding; the rest go through expectNear.
 */
#include "math/Frame3.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tsr {
namespace {

// An absolute tolerance, suited to values around 1; float spacing there is about 1e-7, which
// leaves room for a few rounded operations.
constexpr float eps = 1e-5f;

void expectNear(const Matrix4& a, const Matrix4& b, float tol = eps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i << "\n" << a << "\n\n" << b;
}

// The first argument selects the overload, so callers can write the expected vector as a braced
// list.
void expectNear(const Vector3& a, const Vector3& b, float tol = eps) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a.e[i], b.e[i], tol) << "component " << i << ": " << a << " vs " << b;
}

// A single NaN or infinity is enough to return false, which is how the tests recognise a failed
// inverse.
bool allFinite(const Matrix4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(Vector3, ArithmeticCrossAndTextForm) {
    const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(cross(x, y), z);  // right-handed
    EXPECT_EQ(cross(y, z), x);
    EXPECT_EQ(cross(z, x), y);
    EXPECT_EQ(Vector3(1, 2, 3) - Vector3(3, 2, 1), Vector3(-2, 0, 2));
    // Evaluated left to right as (2, 4, 6) / 4; each result is exact in binary, so equality is
    // fair.
    EXPECT_EQ(2.0f * Vector3(1, 2, 3) / 4.0f, Vector3(0.5f, 1, 1.5f));
    // 4 - 10 + 18 = 12.
    EXPECT_FLOAT_EQ(dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
    EXPECT_FLOAT_EQ(Vector3(3, 4, 12).length(), 13.0f);
    expectNear(Vector3(0, 3, 4).normalised(), Vector3(0, 0.6f, 0.8f));

    Vector3 v;
    EXPECT_EQ(v, Vector3(0, 0, 0));
    v.y() = 7;  // accessors are references
    EXPECT_EQ(v.e[1], 7);

    std::ostringstream text;
    text << Vector3(1, 2.5f, -3);
    EXPECT_EQ(text.str(), "1 2.5 -3");
}

TEST(Vector3, NormalisingZeroIsNotFinite) {
    // The length is 0, so each component is 0 / 0. Callers that may hold a zero vector have to
    // test for it themselves.
    const Vector3 n = Vector3().normalised();
    EXPECT_FALSE(std::isfinite(n.x()));
}

TEST(Vector3, UnitCubePredicates) {
    struct Case {
        Vector3 p;
        bool closed, halfOpen;
    };
    // The two predicates differ only at a coordinate of exactly 1, which the closed one accepts
    // and the half-open one rejects. Zero is inside for both, and neither has a tolerance: -1e-6
    // is already outside.
    const Case cases[] = {
        {{0, 0, 0}, true, true},
        {{1, 1, 1}, true, false},
        {{0.5f, 1, 0.5f}, true, false},
        {{0.999f, 0.5f, 0}, true, true},
        {{-1e-6f, 0.5f, 0.5f}, false, false},
        {{0.5f, 0.5f, 1.0001f}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(insideUnitCube(c.p), c.closed) << c.p;
        EXPECT_EQ(insideUnitCubeHalfOpen(c.p), c.halfOpen) << c.p;
    }
}

TEST(Matrix4, LayoutAndBasicConstructors) {
    const Matrix4 t = Matrix4::translation(1, 2, 3);
    EXPECT_EQ(t.m[3], 1);
    EXPECT_EQ(t.m[7], 2);
    EXPECT_EQ(t.m[11], 3);
    // Row 1, column 3 is element 4 * 1 + 3 = 7.
    EXPECT_EQ(t(1, 3), 2);
    EXPECT_EQ(Matrix4::translation(0, 0, 0), Matrix4::identity());
    EXPECT_EQ(Matrix4::eulerRotation(0, 0, 0), Matrix4::identity());
    for (float v : Matrix4::zero().m) EXPECT_EQ(v, 0.0f);

    const Matrix4 s = Matrix4::scaling(2, 3, 4);
    expectNear(transformPoint(s, {1, 1, 1}), {2, 3, 4});

    Matrix4 a = Matrix4::eulerRotation(0.3f, -1.1f, 2.0f) * Matrix4::translation(4, 5, 6);
    // Exact even for rounded entries, since multiplying by 1 and adding zeros changes nothing.
    EXPECT_EQ(a * Matrix4::identity(), a);
    EXPECT_EQ(Matrix4::identity() * a, a);

    // in A*B, B acts first: translate then scale moves the point by the scaled offset
    expectNear(transformPoint(s * Matrix4::translation(1, 0, 0), {0, 0, 0}), {2, 0, 0});
    // The scaling leaves the origin where it is, then the translation adds its unscaled 1.
    expectNear(transformPoint(Matrix4::translation(1, 0, 0) * s, {0, 0, 0}), {1, 0, 0});

    Matrix4 b = a;
    // The new factor goes on the right, so it acts on a point before the transform already held.
    b *= Matrix4::scaling(2, 2, 2);
    EXPECT_EQ(b, a * Matrix4::scaling(2, 2, 2));
}

TEST(Matrix4, RotationSigns) {
    const float a = 0.4f;
    // a positive angle turns y towards z about x, z towards x about y, x towards y about z
    expectNear(rotateVector(Matrix4::rotationX(a), {0, 1, 0}), {0, std::cos(a), std::sin(a)});
    expectNear(rotateVector(Matrix4::rotationY(a), {0, 0, 1}), {std::sin(a), 0, std::cos(a)});
    expectNear(rotateVector(Matrix4::rotationZ(a), {1, 0, 0}), {std::cos(a), std::sin(a), 0});
    EXPECT_FLOAT_EQ(Matrix4::rotationX(a).m[6], -std::sin(a));
    EXPECT_FLOAT_EQ(Matrix4::rotationY(a).m[2], std::sin(a));
    // About y the minus sign is below the diagonal, at row 2, column 0, while about x it is above,
    // at row 1, column 2.
    EXPECT_FLOAT_EQ(Matrix4::rotationY(a).m[8], -std::sin(a));
}

TEST(Matrix4, EulerRotationIsTheInverseOfZYX) {
    for (float a : {0.25f, -1.3f, 2.9f}) {
        // eulerRotation turns the opposite way to the single-axis functions for the same angle.
        expectNear(Matrix4::eulerRotation(a, 0, 0), Matrix4::rotationX(-a));
        expectNear(Matrix4::eulerRotation(0, a, 0), Matrix4::rotationY(-a));
        expectNear(Matrix4::eulerRotation(0, 0, a), Matrix4::rotationZ(-a));
    }
    const float ax = 0.7f, ay = -0.4f, az = 1.9f;
    const Matrix4 zyx = Matrix4::rotationZ(az) * Matrix4::rotationY(ay) * Matrix4::rotationX(ax);
    const Matrix4 e = Matrix4::eulerRotation(ax, ay, az);
    // The transpose of a rotation is its inverse, so e equals rotationX(-ax) * rotationY(-ay) *
    // rotationZ(-az), with the z turn acting first.
    expectNear(e, zyx.transposed());
    expectNear(e * zyx, Matrix4::identity());
    // row 1, column 2 is sx*cy (not -sx*cy): the navigation elevation relies on it
    EXPECT_FLOAT_EQ(e.m[6], std::sin(ax) * std::cos(ay));
}

TEST(Matrix4, TransformPointDividesByW) {
    // Built from a rotation and a translation, so the last row is 0 0 0 1, w is 1 and the division
    // changes nothing.
    const Matrix4 affine = Matrix4::eulerRotation(0.1f, 0.2f, 0.3f) * Matrix4::translation(1, -2, 3);
    const Vector3 p(0.5f, 0.25f, -1);
    expectNear(transformPoint(affine, p),
               rotateVector(affine, p) + Vector3(affine.m[3], affine.m[7], affine.m[11]));

    // The numbers below hold only if a default-constructed matrix is the identity.
    Matrix4 projective;
    projective.m[15] = 2;  // w = 2 halves every coordinate
    expectNear(transformPoint(projective, {2, 4, 6}), {1, 2, 3});

    projective.m[15] = 0;  // w = 0: not finite, no caller checks
    EXPECT_FALSE(std::isfinite(transformPoint(projective, {1, 1, 1}).x()));

    // rotateVector ignores the translation and the last row
    expectNear(rotateVector(Matrix4::translation(5, 5, 5), {1, 2, 3}), {1, 2, 3});
}

TEST(Matrix4, InverseWithPivoting) {
    Matrix4 general = Matrix4::eulerRotation(0.3f, 1.2f, -0.8f) * Matrix4::scaling(2, 0.5f, 3) *
                      Matrix4::translation(4, -1, 2);
    // zero diagonal: elimination without pivoting divides by zero
    Matrix4 permutation = Matrix4::zero();
    // Three entries off the diagonal with product 2 * -3 * 0.5 = -3, so the matrix is invertible
    // although its first three diagonal elements are zero.
    permutation.m[1] = 2;
    permutation.m[4 * 1 + 2] = -3;
    permutation.m[4 * 2 + 0] = 0.5f;
    permutation.m[4 * 3 + 3] = 1;
    Matrix4 projective = general;
    // With a last row other than 0 0 0 1, an inverse that assumed an affine matrix would fail
    // here.
    projective.m[12] = 0.25f;
    projective.m[14] = -0.5f;
    for (const Matrix4& m : {general, permutation, projective}) {
        const Matrix4 inv = m.inverse();
        // Looser than eps because elimination and the product both add rounding error.
        expectNear(m * inv, Matrix4::identity(), 1e-4f);
        expectNear(inv * m, Matrix4::identity(), 1e-4f);
    }
    expectNear(Matrix4::eulerRotation(0.3f, 1.2f, -0.8f).inverse(),
               Matrix4::eulerRotation(0.3f, 1.2f, -0.8f).transposed());

    Matrix4 singular = general;
    // Doubling is exact in floating point, so the rows stay exact multiples and elimination
    // reaches a true zero pivot, not a tiny remainder that would give huge but finite values.
    for (int c = 0; c < 4; ++c) singular.m[4 + c] = 2 * singular.m[c];  // row 1 = 2 * row 0
    singular.m[7] = 2 * singular.m[3];
    EXPECT_FALSE(allFinite(singular.inverse()));
    EXPECT_FALSE(allFinite(Matrix4::zero().inverse()));
}

TEST(Matrix4, OpenGLConversionTransposes) {
    const Matrix4 t = Matrix4::translation(1, 2, 3);
    float gl[16];
    t.toGL(gl);
    EXPECT_EQ(gl[12], 1);  // OpenGL keeps the translation in 12, 13, 14
    EXPECT_EQ(gl[13], 2);
    EXPECT_EQ(gl[14], 3);
    // fromGL must undo toGL exactly, as both only move elements.
    EXPECT_EQ(Matrix4::fromGL(gl), t);
    EXPECT_EQ(t.transposed().transposed(), t);
}

TEST(Matrix4, LookAtRowsAreSideUpForward) {
    const Vector3 eye(0, 0, 5);
    // The up vector has length 2 to show that it is normalised.
    const Matrix4 v = Matrix4::lookAt(eye, {0, 0, 0}, {0, 2, 0});
    // f = (0, 0, -1), u = (0, 1, 0), side = u x f = (-1, 0, 0)
    expectNear(Vector3(v.m[0], v.m[1], v.m[2]), {-1, 0, 0});
    expectNear(Vector3(v.m[4], v.m[5], v.m[6]), {0, 1, 0});
    expectNear(Vector3(v.m[8], v.m[9], v.m[10]), {0, 0, -1});
    expectNear(transformPoint(v, eye), {0, 0, 0});
    expectNear(transformPoint(v, {0, 0, 0}), {0, 0, 5});  // the target lies ahead on +z
    // Relative to the eye the point is (1, 0, 0), and its dot product with side (-1, 0, 0) is -1:
    // world +x lands on negative x in this view.
    expectNear(transformPoint(v, {1, 0, 5}), {-1, 0, 0});

    // up is normalised but not made orthogonal to f
    const Matrix4 tilted = Matrix4::lookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 1});
    // Here u and f have a dot product of about 0.71, so the 3 x 3 part is not a rotation and its
    // transpose is not its inverse.
    expectNear(Vector3(tilted.m[4], tilted.m[5], tilted.m[6]), {0, std::sqrt(0.5f), std::sqrt(0.5f)});
}

TEST(Frame3, AxesFromDirection) {
    struct Case {
        Vector3 n;
        Vector3 a0;  // expected first axis
    };
    const Case cases[] = {
        {{0, 0, 2}, {0, 1, 0}},       // z x x = (0, 1, 0)
        {{3, 0, 0}, {0, 0, 1}},       // along x: second branch, x x y = (0, 0, 1)
        {{1, 0.005f, 0}, {0, 0, 1}},  // near x still takes the second branch
    };
    for (const Case& c : cases) {
        const Frame3 f = Frame3::fromDirection(c.n);
        expectNear(f.a2, c.n.normalised());
        expectNear(f.a0, c.a0, 1e-3f);
        // a1 = a2 x a0 makes the axes right-handed in the order a0, a1, a2.
        expectNear(f.a1, cross(f.a2, f.a0), 1e-5f);
        EXPECT_NEAR(dot(f.a0, f.a1), 0, 1e-5f);
        EXPECT_NEAR(dot(f.a0, f.a2), 0, 1e-5f);
        // This covers a0 as well: a2 is a unit vector perpendicular to a0, so a1 has the same
        // length as a0.
        EXPECT_NEAR(f.a1.length(), 1, 1e-5f);
    }
    // No component is zero, so swapped or misplaced axes would show up in the element checks.
    const Frame3 f = Frame3::fromDirection({0.3f, -0.5f, 0.8f});
    for (int i = 0; i < 3; ++i) {
        // The axes fill the rows of m, not its columns, and must equal the separate vectors bit
        // for bit.
        EXPECT_EQ(f.m[i], f.a0.e[i]);
        EXPECT_EQ(f.m[4 + i], f.a1.e[i]);
        EXPECT_EQ(f.m[8 + i], f.a2.e[i]);
    }
    for (int i : {3, 7, 11, 12, 13, 14}) EXPECT_EQ(f.m[i], 0);
    EXPECT_EQ(f.m[15], 1);
}

}  // namespace
}  // namespace tsr
