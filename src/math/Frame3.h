#pragma once

#include "math/Vector3.h"

namespace tsr {

/// Three orthonormal axes and the 4x4 array built from them (a0 in 0-2, a1 in 4-6, a2 in 8-10, 1 in 15),
/// handed to OpenGL untransposed so that local x, y, z map onto a0, a1, a2.
struct Frame3 {
    Vector3 a0{1, 0, 0};
    Vector3 a1{0, 1, 0};
    Vector3 a2{0, 0, 1};
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    /// Frame whose third axis is the normalised direction n; a0 comes from x, or from y when n is near x.
    static Frame3 fromDirection(const Vector3& n);
};

}  // namespace tsr
