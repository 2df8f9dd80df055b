/*
 * Trigonometric rotations, a view matrix, a general inverse and text output for the row-major
 * matrix. The rotation builders start from the default identity and overwrite elements of the 3x3
 * part, so the last row and column keep their identity values; lookAt does the same and then
 * multiplies a translation in. The inverse works on a local copy and leaves its operand unchanged.
 */
#include "math/Matrix4.h"

#include <cmath>
#include <ostream>
#include <utility>

namespace tsr {

std::ostream& operator<<(std::ostream& os, const Matrix4& M) {
    for (int r = 0; r < 4; ++r) {
        os << M.m[4 * r] << ' ' << M.m[4 * r + 1] << ' ' << M.m[4 * r + 2] << ' ' << M.m[4 * r + 3];
        if (r < 3) os << '\n';
    }
    return os;
}

Matrix4 Matrix4::rotationX(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[5] = c;
    r.m[6] = -s;
    r.m[9] = s;
    r.m[10] = c;
    return r;
}

Matrix4 Matrix4::rotationY(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[2] = s;
    r.m[8] = -s;
    r.m[10] = c;
    return r;
}

Matrix4 Matrix4::rotationZ(float a) {
    Matrix4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0] = c;
    r.m[1] = -s;
    r.m[4] = s;
    r.m[5] = c;
    return r;
}

// Opposite in sign to the single-axis functions: with ax = 90 degrees and the others 0, m[6] is 1,
// where rotationX puts -1.
Matrix4 Matrix4::eulerRotation(float ax, float ay, float az) {
    const float cx = std::cos(ax), sx = std::sin(ax);
    const float cy = std::cos(ay), sy = std::sin(ay);
    const float cz = std::cos(az), sz = std::sin(az);
    Matrix4 r;
    r.m[0] = cy * cz;
    r.m[1] = cy * sz;
    r.m[2] = -sy;
    r.m[4] = sx * sy * cz - cx * sz;
    r.m[5] = sx * sy * sz + cx * cz;
    r.m[6] = sx * cy;
    r.m[8] = cx * sy * cz + sx * sz;
    r.m[9] = cx * sy * sz - sx * cz;
    r.m[10] = cx * cy;
    return r;
}

Matrix4 Matrix4::lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    const Vector3 f = (target - eye).normalised();
    const Vector3 u = up.normalised();
    const Vector3 s = u.cross(f);
    Matrix4 R;
    // f goes into the third row unnegated, so the target lands on positive z: eye (0,0,0), target
    // (0,0,5) and up (0,1,0) give the identity.
    for (int i = 0; i < 3; ++i) {
        R.m[i] = s.e[i];
        R.m[4 + i] = u.e[i];
        R.m[8 + i] = f.e[i];
    }
    return R * translation(-eye);
}

Matrix4 Matrix4::inverse() const {
    float a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[4 * r + c];
    int indxr[4], indxc[4];
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        // start from the first unused position so that NaN input cannot leave the pivot unset
        int irow = -1, icol = -1;
        float big = -1.0f;
        for (int j = 0; j < 4; ++j) {
            if (used[j]) continue;
            for (int k = 0; k < 4; ++k) {
                if (used[k]) continue;
                if (irow < 0) {
                    irow = j;
                    icol = k;
                }
                const float v = std::fabs(a[j][k]);
                if (v >= big) {  // ties: the later element in scan order wins
                    big = v;
                    irow = j;
                    icol = k;
                }
            }
        }
        // The row swap below moves the pivot row to icol, so one flag marks both that row and that
        // column as done.
        used[icol] = true;
        if (irow != icol)
            for (int c = 0; c < 4; ++c) std::swap(a[irow][c], a[icol][c]);
        indxr[i] = irow;
        indxc[i] = icol;
        const float pivinv = 1.0f / a[icol][icol];
        // The pivot slot becomes 1 before the scaling so that it ends up holding the reciprocal: a
        // pivot of 4 leaves 0.25 there.
        a[icol][icol] = 1.0f;
        for (int c = 0; c < 4; ++c) a[icol][c] *= pivinv;
        for (int r = 0; r < 4; ++r) {
            if (r == icol) continue;
            const float dum = a[r][icol];
            a[r][icol] = 0.0f;
            for (int c = 0; c < 4; ++c) a[r][c] -= a[icol][c] * dum;
        }
    }
    // Row swaps of the input become column swaps of the inverse, undone from last to first.
    for (int l = 3; l >= 0; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int r = 0; r < 4; ++r) std::swap(a[r][indxr[l]], a[r][indxc[l]]);
    }
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[4 * r + c] = a[r][c];
    return out;
}

}  // namespace tsr
