#pragma once

#include <cmath>
#include <iosfwd>

namespace tsr {

/// Three 32-bit floats (x, y, z): the one vector type of the system, also stored in the settings file.
struct Vector3 {
    float e[3] = {0.0f, 0.0f, 0.0f};

    constexpr Vector3() = default;
    constexpr Vector3(float x, float y, float z) : e{x, y, z} {}

    constexpr float& x() { return e[0]; }
    constexpr float& y() { return e[1]; }
    constexpr float& z() { return e[2]; }
    constexpr const float& x() const { return e[0]; }
    constexpr const float& y() const { return e[1]; }
    constexpr const float& z() const { return e[2]; }
    constexpr float& operator[](int i) { return e[i]; }
    constexpr const float& operator[](int i) const { return e[i]; }

    constexpr Vector3& operator+=(const Vector3& o) {
        e[0] += o.e[0];
        e[1] += o.e[1];
        e[2] += o.e[2];
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o) {
        e[0] -= o.e[0];
        e[1] -= o.e[1];
        e[2] -= o.e[2];
        return *this;
    }
    constexpr Vector3& operator*=(float s) {
        e[0] *= s;
        e[1] *= s;
        e[2] *= s;
        return *this;
    }
    constexpr Vector3& operator/=(float s) {
        e[0] /= s;
        e[1] /= s;
        e[2] /= s;
        return *this;
    }

    constexpr float dot(const Vector3& o) const { return e[0] * o.e[0] + e[1] * o.e[1] + e[2] * o.e[2]; }
    constexpr Vector3 cross(const Vector3& o) const {
        return {e[1] * o.e[2] - e[2] * o.e[1], e[2] * o.e[0] - e[0] * o.e[2], e[0] * o.e[1] - e[1] * o.e[0]};
    }
    float length() const { return std::sqrt(dot(*this)); }
    constexpr float lengthSquared() const { return dot(*this); }
    /// Unit vector along this one; a zero vector gives non-finite components (no caller checks).
    Vector3 normalised() const {
        const float inv = 1.0f / length();
        return {e[0] * inv, e[1] * inv, e[2] * inv};
    }
    /// Normalises in place.
    void normalise() { *this = normalised(); }
};

constexpr Vector3 operator+(Vector3 a, const Vector3& b) {
    return a += b;
}
constexpr Vector3 operator-(Vector3 a, const Vector3& b) {
    return a -= b;
}
constexpr Vector3 operator-(const Vector3& a) {
    return {-a.e[0], -a.e[1], -a.e[2]};
}
constexpr Vector3 operator*(Vector3 a, float s) {
    return a *= s;
}
constexpr Vector3 operator*(float s, Vector3 a) {
    return a *= s;
}
constexpr Vector3 operator/(Vector3 a, float s) {
    return a /= s;
}
constexpr bool operator==(const Vector3& a, const Vector3& b) {
    return a.e[0] == b.e[0] && a.e[1] == b.e[1] && a.e[2] == b.e[2];
}
constexpr bool operator!=(const Vector3& a, const Vector3& b) {
    return !(a == b);
}

/// Component-wise product (colours, per-axis scales).
constexpr Vector3 componentProduct(const Vector3& a, const Vector3& b) {
    return {a.e[0] * b.e[0], a.e[1] * b.e[1], a.e[2] * b.e[2]};
}

constexpr float dot(const Vector3& a, const Vector3& b) {
    return a.dot(b);
}
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return a.cross(b);
}
inline float length(const Vector3& v) {
    return v.length();
}
inline Vector3 normalised(const Vector3& v) {
    return v.normalised();
}

/// Closed unit cube: every component in [0, 1].
constexpr bool insideUnitCube(const Vector3& p) {
    return p.e[0] >= 0.0f && p.e[0] <= 1.0f && p.e[1] >= 0.0f && p.e[1] <= 1.0f && p.e[2] >= 0.0f &&
           p.e[2] <= 1.0f;
}
/// Half-open unit cube: every component in [0, 1) (what a trilinear sampler may read).
constexpr bool insideUnitCubeHalfOpen(const Vector3& p) {
    return p.e[0] >= 0.0f && p.e[0] < 1.0f && p.e[1] >= 0.0f && p.e[1] < 1.0f && p.e[2] >= 0.0f &&
           p.e[2] < 1.0f;
}

/// Text form used in log lines: "x y z".
std::ostream& operator<<(std::ostream& os, const Vector3& v);

}  // namespace tsr
