/*
 * Builds a right-handed frame around a direction with two cross products.
 */
#include "math/Frame3.h"

namespace tsr {

Frame3 Frame3::fromDirection(const Vector3& n) {
    Frame3 f;
    f.a2 = n.normalised();
    f.a0 = f.a2.cross(Vector3(1, 0, 0));
    // The length is the sine of the angle to the x axis, so y takes over below about 0.6 degrees.
    if (f.a0.length() < 0.01f) f.a0 = f.a2.cross(Vector3(0, 1, 0));
    f.a1 = f.a2.cross(f.a0);
    f.a0.normalise();
    f.a1.normalise();
    f.a2.normalise();
    for (float& v : f.m) v = 0.0f;
    for (int i = 0; i < 3; ++i) {
        f.m[i] = f.a0.e[i];
        f.m[4 + i] = f.a1.e[i];
        f.m[8 + i] = f.a2.e[i];
    }
    f.m[15] = 1.0f;
    return f;
}

}  // namespace tsr
