#pragma once

#include "math/Vector3.h"

#include <cmath>
#include <iosfwd>

namespace tsr {

/// 4x4 float matrix, row-major with column vectors: element (r, c) is m[4*r + c], translation in 3, 7, 11.
/// OpenGL wants column-major arrays: convert with toGL()/fromGL() (a transposition).
struct Matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    /// The identity.
    constexpr Matrix4() = default;

    constexpr float& operator()(int r, int c) { return m[4 * r + c]; }
    constexpr const float& operator()(int r, int c) const { return m[4 * r + c]; }
    constexpr float& operator[](int i) { return m[i]; }
    constexpr const float& operator[](int i) const { return m[i]; }

    static constexpr Matrix4 identity() { return Matrix4(); }
    static constexpr Matrix4 zero() {
        Matrix4 z;
        for (float& v : z.m) v = 0.0f;
        return z;
    }
    static constexpr Matrix4 translation(float tx, float ty, float tz) {
        Matrix4 t;
        t.m[3] = tx;
        t.m[7] = ty;
        t.m[11] = tz;
        return t;
    }
    static constexpr Matrix4 translation(const Vector3& t) { return translation(t.e[0], t.e[1], t.e[2]); }
    static constexpr Matrix4 scaling(float sx, float sy, float sz) {
        Matrix4 s;
        s.m[0] = sx;
        s.m[5] = sy;
        s.m[10] = sz;
        return s;
    }
    /// Right-handed rotation about x: 5 = cos, 6 = -sin, 9 = sin, 10 = cos.
    static Matrix4 rotationX(float a);
    /// Rotation about y: 0 = cos, 2 = sin, 8 = -sin, 10 = cos.
    static Matrix4 rotationY(float a);
    /// Rotation about z: 0 = cos, 1 = -sin, 4 = sin, 5 = cos.
    static Matrix4 rotationZ(float a);
    /// Transpose of Rz(az)*Ry(ay)*Rx(ax): eulerRotation(a,0,0) == rotationX(-a), likewise for y and z.
    static Matrix4 eulerRotation(float ax, float ay, float az);
    /// View matrix: rows u x f, u, f (u = normalised up, not orthogonalised), times translation(-eye).
    static Matrix4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    /// From an OpenGL (column-major) array, e.g. read with glGetFloatv.
    static constexpr Matrix4 fromGL(const float* columnMajor) {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[4 * i + j] = columnMajor[4 * j + i];
        return r;
    }
    /// Into an OpenGL (column-major) array, e.g. for glMultMatrixf.
    constexpr void toGL(float* columnMajor) const {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) columnMajor[4 * j + i] = m[4 * i + j];
    }

    constexpr Matrix4 transposed() const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) r.m[4 * i + j] = m[4 * j + i];
        return r;
    }
    /// Gauss-Jordan with full pivoting; a singular matrix gives non-finite elements (not checked).
    Matrix4 inverse() const;

    constexpr Matrix4& operator*=(const Matrix4& b);
};

/// A*B: B acts first.
constexpr Matrix4 operator*(const Matrix4& a, const Matrix4& b) {
    Matrix4 r = Matrix4::zero();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[4 * i + k] * b.m[4 * k + j];
            r.m[4 * i + j] = s;
        }
    return r;
}
constexpr Matrix4& Matrix4::operator*=(const Matrix4& b) {
    return *this = *this * b;
}

constexpr bool operator==(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i]) return false;
    return true;
}
constexpr bool operator!=(const Matrix4& a, const Matrix4& b) {
    return !(a == b);
}

/// M*(p, 1) divided by its fourth component (w = 0 gives non-finite values).
inline Vector3 transformPoint(const Matrix4& M, const Vector3& p) {
    const float* m = M.m;
    const float x = m[0] * p.e[0] + m[1] * p.e[1] + m[2] * p.e[2] + m[3];
    const float y = m[4] * p.e[0] + m[5] * p.e[1] + m[6] * p.e[2] + m[7];
    const float z = m[8] * p.e[0] + m[9] * p.e[1] + m[10] * p.e[2] + m[11];
    const float w = m[12] * p.e[0] + m[13] * p.e[1] + m[14] * p.e[2] + m[15];
    return {x / w, y / w, z / w};
}

/// Upper-left 3x3 of M times v: no translation, no divide.
constexpr Vector3 rotateVector(const Matrix4& M, const Vector3& v) {
    const float* m = M.m;
    return {m[0] * v.e[0] + m[1] * v.e[1] + m[2] * v.e[2], m[4] * v.e[0] + m[5] * v.e[1] + m[6] * v.e[2],
            m[8] * v.e[0] + m[9] * v.e[1] + m[10] * v.e[2]};
}

/// Free-function forms of the constructors and products.
inline Matrix4 transposed(const Matrix4& M) {
    return M.transposed();
}
inline Matrix4 inverse(const Matrix4& M) {
    return M.inverse();
}
inline Matrix4 eulerRotation(float ax, float ay, float az) {
    return Matrix4::eulerRotation(ax, ay, az);
}
inline Matrix4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    return Matrix4::lookAt(eye, target, up);
}

/// Rows of four, one per line.
std::ostream& operator<<(std::ostream& os, const Matrix4& M);

}  // namespace tsr
