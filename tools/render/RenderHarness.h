#pragma once
// Offscreen driving of the volume renderer: a GL context, settings, a phantom or the data set, a fixed
// camera, a simple drill, and picture read-back. Shared by tessaroc-render, the render benchmark and the
// renderer tests.
#include <GL/glew.h>

#include "math/Matrix4.h"
#include "math/Vector3.h"
#include "render/VolumeRenderer.h"

#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace tsr {
class DrillingTool;
class ParameterSettings;
class VolumeData;
}  // namespace tsr

namespace tsr::harness {

/// A current compatibility-profile context on an offscreen surface, GLEW and GLUT initialised.
/// Needs a QGuiApplication (and a display for GLUT).
class OffscreenGL {
public:
    OffscreenGL();
    ~OffscreenGL();
    bool valid() const { return valid_; }

private:
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLContext> context_;
    bool valid_ = false;
};

/// Settings values that let the renderer run without a settings file (fbo_size as given).
void fillSettings(ParameterSettings& settings, int fboSize);

/// Segment ids of the phantom.
enum PhantomSegment { PhantomEmpty = 0, PhantomBone = 1, PhantomFacialis = 4, PhantomSinus = 5 };

/// A phantom of dim^3 voxels: a bone ball (density 1 in the core, a soft 3-voxel rim) centred in the cube
/// with radius 0.3, holding a sinus cavity right under its +z surface (covered by a thin plate) and a
/// nerve tube along x; empty 4-voxel border. Its four textures are set on a new store (GL current).
std::unique_ptr<VolumeData> makePhantom(int dim);
/// The label and density of the phantom at a normalised point.
int phantomLabel(const Vector3& p);
float phantomDensity(const Vector3& p, int dim);

/// The navigation camera's view matrix: translation * elevation * rotation * pivot.
Matrix4 navigationView(float rotation, float elevation, const Vector3& translation, const Vector3& pivot);
/// A camera at `eye` looking at `target` (volume frame), y up.
Matrix4 lookAtView(const Vector3& eye, const Vector3& target);
/// The light on its sphere: translation(-pivot) * Ry * Rx * translation(0, 0, distance).
Matrix4 lightMatrix(float elevation, float rotation, float distance, const Vector3& pivot);

/// Sphere head, sphere inner head, cylinder handle (and the fluted bur = head) for a tool without files.
void installSimpleDrillMeshes(DrillingTool& tool);

/// Copies every file of `from` into `to` (creating it); false if nothing was copied.
bool copyDirectory(const std::string& from, const std::string& to);

/// Standard projection of the GL view (50 degrees, square) and the viewport of the targets.
void setViewProjection(int size);

/// A texture's level 0 as RGBA bytes / floats (rows bottom first).
std::vector<unsigned char> readTextureRGBA8(GLuint texture, int size);
std::vector<float> readTextureRGBA32F(GLuint texture, int size);
/// Writes RGBA bytes (bottom row first) as a PNG.
bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int size);

/// A renderer whose inputs come from the fields below (not from the singletons).
struct Scene {
    std::unique_ptr<VolumeRenderer> renderer;
    RenderInputs inputs;
    DrillingTool* drill = nullptr;

    /// Builds and sets up the renderer (programs from ../Shaders) and builds the three tables.
    bool setUp(VolumeData* volume, std::string* error);
    /// Sets the camera (view and inverse) in the inputs.
    void setView(const Matrix4& view);
    /// Updates the drill's pose for the current camera.
    void updateDrill();
    /// One tick: clip plane, then the frame.
    void frame();
};

}  // namespace tsr::harness
