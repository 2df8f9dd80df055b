/*
 * Streams a vector's components separated by spaces, without a line end.
 */
#include "math/Vector3.h"

#include <ostream>

namespace tsr {

std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << v.e[0] << ' ' << v.e[1] << ' ' << v.e[2];
}

}  // namespace tsr
