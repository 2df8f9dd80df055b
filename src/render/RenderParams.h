#pragma once
// What the picture looks like: every value the renderer's passes read that its users choose.
#include "math/Vector3.h"

#include <array>

namespace tsr {

class ParameterSettings;

struct RenderParams {
    static constexpr int kSegments = 16;

    float isoValue = 0.25f;      // bone density where the surface lies
    float globalOpacity = 0.0f;  // percent added to every opacity weight
    float rayStep = 4.0f * 0.5f * 0.0013020834f;
    float shadowRayStep = 8.0f * 0.5f * 0.0078125f;
    float depthStep = 1.0f / 512.0f;  // the first-hit programs' step
    bool lighting = true;
    float boneTransparency = 0.0f;  // 0 opaque ... 50 a faint shell
    /// Opacity weight of every segment id (the bone's is its opacity); the table the passes sample.
    std::array<float, kSegments> segmentOpacity{};
    /// Colour (rgb) and blend weight over the tissue colour of every segment id.
    std::array<float, 4 * kSegments> segmentColour{};
    Vector3 background{0.16f, 0.18f, 0.22f};
    /// Stereo: distance from the eyes to the plane where their views meet; the eyes sit a 30th of it
    /// apart.
    float focalLength = 2.0f;
    /// A moving view (not Drill) is cast at this share of the target edge, with the step this much
    /// longer, and refined by the first frame at rest.
    float movingResolution = 0.3f;
    float movingStepFactor = 2.0f;
    /// The reduced picture is cut into up to this many pieces across (and up), one per rasteriser tile,
    /// so that every rasteriser thread gets a share; 1: one piece in the corner.
    int movingPieces = 3;
    /// Cached drill updates redraw only the box round the drill (off: whole targets, the same pixels).
    bool recastBoxes = true;
    /// Rays skip empty blocks of the volume (off: every block counts as occupied).
    bool emptySpaceSkipping = true;

    float boneOpacity() const { return segmentOpacity[1]; }
    float eyeSeparation() const { return static_cast<float>(focalLength * 0.03333333333333333); }
    bool operator==(const RenderParams&) const = default;
};

/// `base` with every value the settings hold taken from them: iso value, opacity, steps (from the
/// sliders' units), bone transparency, segment opacities and colours, background, focal length.
RenderParams paramsFromSettings(const ParameterSettings& s, RenderParams base = {});

}  // namespace tsr
