#pragma once
// Picture loading into GL textures (DevIL), two overlay drawing routines and number formatting.
// Every function except intToText needs the GL context current.
#include <string>

namespace tsr {

/// Calls ilInit the first time only; the loaders call it themselves.
void initImageLibrary();

/// Loads a picture as a GL_RGBA 2D texture (bottom row first, linear, repeat, GL_REPLACE) into `texture`.
/// A picture that does not load is logged and leaves a 1 x 1 white texture; returns whether it loaded.
bool loadTextureRGBA(const std::string& path, unsigned int& texture);
/// The same as a GL_RGB texture in DevIL's own row order, without setting the texture environment.
bool loadTextureRGB(const std::string& path, unsigned int& texture);

/// Loads the six faces from "../Data/Textures/cubemap/" into a 512 x 512 RGB cube map. posz.jpg goes
/// to the negative and negz.jpg to the positive Z face. A face that does not load is logged and mid-grey.
/// Returns whether all six loaded.
bool loadCubeMap(unsigned int& texture);

/// A filled sector in the z = 0 plane: `segments` triangles from the origin, angles in radians.
void drawDiscSector(float radius, float startAngle, float endAngle, int segments);
/// drawDiscSector(radius, 0, 2 pi, segments).
void drawDisc(float radius, int segments);

/// The decimal text of n.
std::string intToText(int n);

}  // namespace tsr
