#pragma once

#include <cstddef>
// The stereo camera of each eye, the anaglyph combine pass, the fade blend and full-screen copies.
#include <GL/glew.h>

#include "math/Matrix4.h"
#include "math/Vector3.h"

namespace tsr {

class RenderTarget;
class ShaderProgram;

/// The camera of one eye of the stereo frame.
struct StereoEye {
    float eyeSeparation = 0.0f;  // focal length / 30 (RenderParams::eyeSeparation)
    float nearPlane = 0.0f;      // "focal_length" * 0.1
    float farPlane = 2000.0f;
    float top = 0.0f;                                // near * tan(25 deg)
    float halfWidth = 0.0f;                          // top * aspect
    float delta = 0.0f;                              // frustum shift: separation * (near / focal) / 2
    float left = 0.0f, right = 0.0f, bottom = 0.0f;  // glFrustum(left, right, bottom, top, near, far)
    Vector3 position;                                // eye 0: P - s, eye 1: P + s
    Vector3 centre;                                  // position + focal * D
    Matrix4 view;                                    // lookAt(position, centre, U)
    Matrix4 viewInverse;
    float viewGL[16] = {};  // view, column-major
};

/// The stereo and fade compositing passes that the renderer owns and calls. For the renderer:
/// `anaglyphCombine` is the stereo frame's "anaglyph combine" (target 19 = output, final image 0 = eye 0);
/// `fadeBlend` is step 6 of the fade frame and `copyTexture(target 0, target 19's texture)` its step 7;
/// `stereoEye` computes steps 1-3 and the frustum and matrices of 4b/4c (5 for eye 1).
class StereoCompositor {
public:
    /// Non-owning; a missing program makes its pass draw nothing.
    struct Programs {
        ShaderProgram* anaglyphVertex = nullptr;  // "../Shaders/StereoAnaglyphCombineShader.cg", vertex
        ShaderProgram* anaglyphFragment = nullptr;
        ShaderProgram* combineFragment = nullptr;  // "../Shaders/CombineShader.cg", fragment
    };

    StereoCompositor() = default;
    explicit StereoCompositor(const Programs& programs) : programs_(programs) {}
    void setPrograms(const Programs& programs) { programs_ = programs; }

    /// Eye `eye` (0 or 1) from the camera position P, direction D and up U; the aspect is width / height.
    static StereoEye stereoEye(int eye, const Vector3& P, const Vector3& D, const Vector3& U,
                               float focalLength, int viewWidth, int viewHeight);
    /// Loads the eye's glFrustum into the projection matrix (the caller pushes and pops it).
    static void loadFrustum(const StereoEye& eye);

    /// Binds `output`, clears colour and depth, draws "right_buffer" := eye 0's image and "left_buffer" :=
    /// eye 1's as a red/blue anaglyph (red from the left eye, blue from the right), unbinds.
    void anaglyphCombine(RenderTarget& output, GLuint eye0Image, GLuint eye1Image) const;
    /// Binds `output`, clears colour and depth, draws mix("source", "dest", "interpol"): "source" at 0,
    /// "dest" at 1; unbinds.
    void fadeBlend(RenderTarget& output, GLuint source, GLuint dest, float interpol) const;

    /// Binds `destination`, clears it if asked, draws `texture` over it, unbinds.
    static void copyTexture(RenderTarget& destination, GLuint texture, bool clear = true);
    /// A rectangle of the viewport in unit coordinates and the texture coordinates at its corners.
    struct Quad {
        float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
        float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
    };
    /// The quads under an orthographic 0...1 projection, depth test off while drawing; both matrices
    /// are restored.
    static void drawQuads(const Quad* quads, std::size_t count);
    /// Texture coordinates [0, extent]^2 over the whole viewport (extent < 1: a corner enlarged).
    static void drawFullScreenQuad(float extent = 1.0f);
    /// The quads with `texture` on unit 0 (fixed-function texturing on, then off).
    static void drawTexturedQuads(GLuint texture, const Quad* quads, std::size_t count);
    static void drawTexturedQuad(GLuint texture, float extent = 1.0f);

private:
    Programs programs_;
};

}  // namespace tsr
