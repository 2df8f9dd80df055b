#pragma once
// The ordinary geometry of the view: floor grid, light marker, metal drill and the ear/drape background.
#include <GL/glew.h>

#include "math/Matrix4.h"
#include "math/Vector3.h"

#include <functional>

namespace tsr {

class ShaderProgram;

/// The scene layer that every frame draws twice (into the scene buffer and over the finished picture).
/// The renderer owns the programs and resources and hands them in; each draw gets a `State` snapshot of the
/// settings, modes and poses, so that the layer itself reads no singleton.
///
/// For the renderer: `draw(state)` is the frame's "scene layer" (push the modelview, load the identity,
/// multiply the view matrix, grid / light marker / metal drill / background scene, pop); call it with the
/// target bound. meshTransform() is M of the background meshes, shared with the shadow and tool passes.
///
/// Background display lists: positions glVertex3f, normals glNormal3f, texture coordinates (u, v) on unit 0;
/// tangents are not needed (the scene program builds its tangent frame from screen derivatives).
class SceneLayer {
public:
    /// Non-owning; a null program skips the element that needs it.
    struct Programs {
        ShaderProgram* metalVertex = nullptr;  // "../Shaders/metalShader.cg", vertex
        ShaderProgram* metalFragment = nullptr;
        ShaderProgram* sceneVertex = nullptr;  // "../Shaders/sceneShader.cg", vertex
        ShaderProgram* sceneFragment = nullptr;
    };
    /// Non-owning GL names of the renderer.
    struct Resources {
        GLuint cubeMap = 0;  // GL_TEXTURE_CUBE_MAP of the metal reflection
        GLuint earList = 0;  // display lists
        GLuint drapeList = 0;
        GLuint earDiffuse = 0, earSpecular = 0, earNormal = 0;  // GL_TEXTURE_2D
        GLuint drapeDiffuse = 0, drapeNormal = 0;
    };
    /// What one draw of the layer depends on.
    struct State {
        float viewMatrixGL[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
        bool useGrid = false;
        Vector3 pivot;                    // "initialPivotPosition": the grid is moved by (-x, -0.1, -z)
        bool showLightMarker = false;     // "light_source_headmounted" false
        bool showDrill = false;           // input mode Drill or MoveLight
        bool drillInVolumeFrame = false;  // "use_stereo"
        bool useGoldDrill = false;
        bool useBackground = false;
        Vector3 sharpColour{0.74f, 0.57f, 0.03f};
        Vector3 diamondColour{0.75f, 0.75f, 0.75f};
        Vector3 lightPosition{0.5f, 0.5f, 2.0f};  // volume frame (scene program)
        Vector3 lightPositionEye;                 // the light in eye coordinates (metal program)
        float lightViewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
        GLuint shadowMap = 0;                                // the shadow map written last
        Vector3 meshCenter;                                  // "mesh_center"
        float meshScale = 1.0f;                              // "mesh_scale"
        std::function<void()> drawLightMarker;               // LightSource::drawMarker
        std::function<void(bool inVolumeFrame)> drawHead;    // DrillingTool::drawHead
        std::function<void(bool inVolumeFrame)> drawHandle;  // DrillingTool::drawHandle
    };

    SceneLayer() = default;
    SceneLayer(const Programs& programs, const Resources& resources)
        : programs_(programs), resources_(resources) {}
    void setPrograms(const Programs& programs) { programs_ = programs; }
    void setResources(const Resources& resources) { resources_ = resources; }
    const Resources& resources() const { return resources_; }

    /// The whole layer with the target bound: modelview pushed, identity, view matrix, elements, popped.
    void draw(const State& state) const;
    /// 15 grey lines along each axis, half-size 1.3671875, spacing 0.1953125.
    static void drawGrid(const State& state);
    void drawLightMarker(const State& state) const;
    /// Head (gold or diamond colour) and handle (diamond colour) with the metal program.
    void drawMetalDrill(const State& state) const;
    /// Ear ("rock_on" 0) and drape ("rock_on" 1) with the scene program and the shadow map.
    void drawBackgroundScene(const State& state) const;

    /// M = T(center) * Rx(-90 deg) * Ry(+90 deg) * S(scale).
    static Matrix4 meshTransform(const Vector3& center, float scale);
    /// N = Rx(-90 deg) * Ry(+90 deg).
    static Matrix4 meshNormalMatrix();

private:
    Programs programs_;
    Resources resources_;
};

}  // namespace tsr
