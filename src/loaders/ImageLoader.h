#pragma once
// Picture loading into GL textures (DevIL), two overlay drawing routines and number formatting.
// Every function except intToText needs the GL context current.
#include "settings/LoadResult.h"

#include <string>

namespace tsr {

/// Calls ilInit the first time only; the loaders call it themselves.
void initImageLibrary();

/// Loads a picture as a GL_RGBA 2D texture (bottom row first, linear, repeat, GL_REPLACE) into `texture`.
/// A picture that does not load is logged and still leaves a usable 1 x 1 white texture in `texture`;
/// the result then fails with the logged reason, which names the file.
LoadResult loadTextureRGBA(const std::string& path, unsigned int& texture);
/// The same as a GL_RGB texture in DevIL's own row order, without setting the texture environment.
LoadResult loadTextureRGB(const std::string& path, unsigned int& texture);

/// Loads the six faces from "../Data/Textures/cubemap/" into a 512 x 512 RGB cube map. posz.jpg goes
/// to the negative and negz.jpg to the positive Z face. A face that does not load is logged and mid-grey;
/// the result then fails naming the first such face, `texture` is still complete.
LoadResult loadCubeMap(unsigned int& texture);

/// A filled sector in the z = 0 plane: `segments` triangles from the origin, angles in radians.
void drawDiscSector(float radius, float startAngle, float endAngle, int segments);
/// drawDiscSector(radius, 0, 2 pi, segments).
void drawDisc(float radius, int segments);

/// The decimal text of n.
std::string intToText(int n);

}  // namespace tsr
