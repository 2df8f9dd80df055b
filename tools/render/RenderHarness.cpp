/*
 * Renders the volume scene without a window: it makes an offscreen OpenGL context, a synthetic
 * bone phantom, fixed settings, camera and light matrices and simple drill meshes, and reads
 * textures back to memory or PNG. An OffscreenGL has to be current before anything that touches
 * textures, makePhantom() and Scene::setUp() included. A Scene keeps its state in inputs, which
 * the renderer fetches through a callback. The usual order is therefore setUp(), then setView(),
 * updateDrill() and frame() for each picture. GLEW's header comes first because it refuses to
 * follow another OpenGL header.
 */
#include <GL/glew.h>

#include "RenderHarness.h"

#include "drilling/DrillMesh.h"
#include "drilling/DrillingTool.h"
#include "render/ProxyGeometry.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cmath>
#include <filesystem>

namespace tsr::harness {

namespace {

constexpr float kPi = 3.14159265f;

// Uploads dim x dim x dim bytes as a one-channel volume and hands the texture name to the caller;
// bytes must hold that many. An OpenGL context has to be current.
GLuint makeTexture3D(GLenum filter, int dim, const std::vector<unsigned char>& bytes) {
    GLuint name = 0;
    // Rows are dim bytes long; with the default alignment of 4, a dim such as 66 would be read as
    // if each row were padded to 68.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    // The default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete, so this line is required.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    // Lookups outside the cube return the border colour, black by default, so edge voxels are not
    // smeared outwards.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE, dim, dim, dim, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                 bytes.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    return name;
}

// A unit sphere about the origin with its poles on z. Each ring repeats its first vertex at the
// end, so 16 slices and 12 stacks give 17 x 13 = 221 vertices and 2 x 16 x 12 = 384 triangles, of
// which those touching a pole can have no area.
DrillMesh sphereMesh(int slices, int stacks) {
    DrillMesh mesh;
    for (int j = 0; j <= stacks; ++j) {
        const float theta = kPi * static_cast<float>(j) / static_cast<float>(stacks);
        for (int i = 0; i <= slices; ++i) {
            const float phi = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(slices);
            mesh.vertices.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                       std::cos(theta));
        }
    }
    const int row = slices + 1;
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            // Corners of one patch: a and b on ring j, c and d on the ring below. With 16 slices a
            // ring has 17 vertices, so j = 1, i = 2 gives a = 19, b = 20, c = 36, d = 37.
            const int a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            for (const std::array<int, 3>& f : {std::array<int, 3>{a, c, b}, std::array<int, 3>{b, c, d}}) {
                mesh.faces.push_back(f);
                // On a unit sphere about the origin a vertex is its own normal. Normals are stored
                // per face corner, three for each face in face order, not per vertex.
                for (int k : f) mesh.normals.push_back(mesh.vertices[static_cast<size_t>(k)]);
            }
        }
    mesh.finalise();
    return mesh;
}

// A handle of radius 0.02 along +y from the head (y = 0) to y = 1, in the bur's model frame.
DrillMesh cylinderMesh(int slices) {
    DrillMesh mesh;
    for (int i = 0; i <= slices; ++i) {
        const float phi = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(slices);
        const float x = 0.02f * std::cos(phi), z = 0.02f * std::sin(phi);
        // Vertices come in pairs, the even index at y = 0 and the odd one at y = 1; the face
        // indices below rely on this. The ends stay open.
        mesh.vertices.emplace_back(x, 0.0f, z);
        mesh.vertices.emplace_back(x, 1.0f, z);
    }
    for (int i = 0; i < slices; ++i) {
        const int a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        for (const std::array<int, 3>& f : {std::array<int, 3>{a, b, c}, std::array<int, 3>{c, b, d}}) {
            mesh.faces.push_back(f);
            for (int k : f) {
                const Vector3& v = mesh.vertices[static_cast<size_t>(k)];
                // The normal points straight out from the axis. Keeping y would tilt it at the far
                // end, where y is 1.
                mesh.normals.push_back(Vector3(v.x(), 0.0f, v.z()).normalised());
            }
        }
    }
    mesh.finalise();
    return mesh;
}

}  // namespace

// Leaves early, without setting valid_, when the context cannot be created or made current; the
// caller has to check validity before drawing.
OffscreenGL::OffscreenGL() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // The compatibility profile is needed because this code uses matrix stacks and luminance
    // textures, which a core profile no longer has.
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(format);
    surface_->create();
    context_ = std::make_unique<QOpenGLContext>();
    context_->setFormat(format);
    if (!context_->create() || !context_->makeCurrent(surface_.get())) return;
    // Makes GLEW look up entry points even when the driver does not advertise the extension.
    glewExperimental = GL_TRUE;
    const GLenum err = glewInit();
    // A result of 4 is accepted as well as GLEW_OK, but in both cases glCreateShaderProgramv must
    // really have been loaded.
    valid_ = (err == GLEW_OK || err == 4) && glCreateShaderProgramv != nullptr;
    // Empties the error queue, so that errors raised during start-up are not blamed on the first
    // later call that checks.
    while (glGetError() != GL_NO_ERROR) {
    }
    int argc = 1;
    // glutInit() may change its arguments, so they are writable arrays and not string literals.
    char name[] = "tessaroc-render";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
}

OffscreenGL::~OffscreenGL() {
    // Releases the context before the members are destroyed; the test covers a context that was
    // never made.
    if (context_) context_->doneCurrent();
}

// Fixed values in place of a settings file, so pictures from different runs can be compared. The
// frame buffer size is the one value the caller chooses.
void fillSettings(ParameterSettings& s, int fboSize) {
    s.max_elevation_angle = 1.5f;
    s.min_elevation_angle = -1.5f;
    s.distance_to_camera_clipplane = 0.3f;
    s.initialPivotPosition = Vector3(-0.5f, -0.5f, -0.5f);
    s.light_source_initial_position = Vector3(0.5f, 1.5f, 2.0f);
    s.light_source_initial_color = Vector3(1.0f, 1.0f, 1.0f);
    s.light_source_headmounted = false;
    s.drill_size = 0.06f;
    s.drill_initial_position = Vector3(0.35f, -1.5f, 1.0f);
    s.use_gold_drill = true;
    s.gold_drill_strength = 50.0;
    s.diamond_drill_strength = 30.0;
    s.gauss_weight_gold = 0.33;
    s.gauss_weight_diamond = 0.33;
    s.iso_initial_value = 0.35f;
    s.ray_initial_stepsize = 1.0f;
    s.shadowray_initial_stepsize = 8.0f;
    s.bone_transparency_offset = 0.0f;
    s.background_color = Vector3(0.1f, 0.1f, 0.15f);
    s.fbo_size = fboSize;
    s.tranisiton_time = 0.0f;
    s.seg_empty_value = 0.0f;
    s.seg_bone_value = 0.9f;
    s.seg_sinus_value = 0.6f;
    s.seg_facialis_value = 0.8f;
    s.seg_dura_value = 0.5f;
    s.use_seg_sinus_color = true;
    s.seg_sinus_color = Vector3(0.2f, 0.25f, 0.9f);
    s.seg_sinus_blend_value = 0.8f;
    s.use_seg_facialis_color = true;
    s.seg_facialis_color = Vector3(0.95f, 0.9f, 0.2f);
    s.seg_facialis_blend_value = 0.8f;
    s.focal_length = 3.0f;
    s.use_stereo = false;
    s.mesh_scale = 0.01f;
    s.mesh_center = Vector3(0.5f, 0.5f, 0.5f);
    s.use_grid = false;
    s.use_background = false;
    s.navigation_time = 0.5;
}

// Classifies a point given in unit-cube coordinates. The sphere of radius 0.3 about the centre is
// tested first, so no structure can stick out of it; what neither cavity claims is bone.
int phantomLabel(const Vector3& p) {
    const Vector3 c(0.5f, 0.5f, 0.5f);
    const Vector3 q = p - c;
    const float r = q.length();
    if (r > 0.3f) return PhantomEmpty;
    // sinus: a lens-shaped cavity just under the +z surface, covered by a ~2-voxel plate
    const Vector3 s = p - Vector3(0.42f, 0.5f, 0.71f);
    // Half-axes are the roots of the divisors: 0.1, about 0.077 and 0.05. The cavity's top is at z
    // = 0.76 and the sphere above it at about 0.789, which leaves 0.029, or 1.9 voxels at dim 64.
    if (s.x() * s.x() / 0.01f + s.y() * s.y() / 0.006f + s.z() * s.z() / 0.0025f < 1.0f) return PhantomSinus;
    // nerve: a tube along x at depth
    const float ny = p.y() - 0.42f, nz = p.z() - 0.62f;
    // The tube has radius 0.03, the root of 0.0009, and length 0.44. Its top at z = 0.65 stays
    // below the sinus, which starts at 0.66.
    if (ny * ny + nz * nz < 0.0009f && std::fabs(q.x()) < 0.22f) return PhantomFacialis;
    return PhantomBone;
}

// Bone rises from 0.2 at the outer surface to 1 three voxels further in; all else is 0. At dim 64
// the rim is 0.047 wide, so r = 0.28 gives 0.02 / 0.047 = 0.43 and a density of about 0.54. The
// ramp follows the sphere alone, so bone beside the cavities ends abruptly.
float phantomDensity(const Vector3& p, int dim) {
    if (phantomLabel(p) != PhantomBone) return 0.0f;
    const float r = (p - Vector3(0.5f, 0.5f, 0.5f)).length();
    const float rim = 3.0f / static_cast<float>(dim);
    return std::clamp((0.3f - r) / rim, 0.0f, 1.0f) * 0.8f + 0.2f;
}

// Fills label, density and colour arrays in one pass, then uploads them and gives the texture
// names to the returned volume. An OpenGL context must be current.
std::unique_ptr<VolumeData> makePhantom(int dim) {
    // The cast comes first so the product is formed in size_t and does not overflow int.
    const size_t n = static_cast<size_t>(dim) * dim * dim;
    std::vector<unsigned char> labels(n), bone(n), other(n);
    std::vector<unsigned char> colour(n * 4);
    for (int z = 0; z < dim; ++z)
        for (int y = 0; y < dim; ++y)
            for (int x = 0; x < dim; ++x) {
                // x runs fastest, then y, then z, the order glTexImage3D reads. At dim 64 the
                // voxel (1, 2, 3) is 1 + 64 x (2 + 64 x 3) = 12417.
                const size_t i =
                    static_cast<size_t>(x) + static_cast<size_t>(dim) * (y + static_cast<size_t>(dim) * z);
                // Keeps the outer four voxels empty at any size. The sphere starts at 0.2, which
                // is voxel 12.8 at dim 64, so the border cuts into it only on very small grids.
                const bool border = x < 4 || y < 4 || z < 4 || x >= dim - 4 || y >= dim - 4 || z >= dim - 4;
                // Samples at the voxel's centre, which is where the texture lookup places its
                // value.
                const Vector3 p((x + 0.5f) / dim, (y + 0.5f) / dim, (z + 0.5f) / dim);
                const int label = border ? 0 : phantomLabel(p);
                const float density = border ? 0.0f : phantomDensity(p, dim);
                labels[i] = static_cast<unsigned char>(label);
                // Truncates: 1.0 becomes 255 and 0.5 becomes 127.
                bone[i] = static_cast<unsigned char>(density * 255.0f);
                other[i] = bone[i];
                // bone ivory with a faint layering, soft tissue reddish
                const float band = 0.92f + 0.08f * std::sin(40.0f * p.y());
                // Everything but bone takes the reddish colour, empty voxels too; the colour array
                // does not tell air from tissue, the labels do.
                const bool boneLike = label == PhantomBone;
                colour[4 * i + 0] = static_cast<unsigned char>(255.0f * (boneLike ? 0.93f * band : 0.8f));
                colour[4 * i + 1] = static_cast<unsigned char>(255.0f * (boneLike ? 0.86f * band : 0.35f));
                colour[4 * i + 2] = static_cast<unsigned char>(255.0f * (boneLike ? 0.72f * band : 0.3f));
                colour[4 * i + 3] = 255;
            }
    auto volume = std::make_unique<VolumeData>(1000);
    // Nearest filtering, because a blend of two label numbers would read as a third structure. The
    // densities are meant to vary smoothly and are filtered linearly.
    volume->setLabelTexture(makeTexture3D(GL_NEAREST, dim, labels));
    volume->setBoneTexture(makeTexture3D(GL_LINEAR, dim, bone));
    volume->setOtherTexture(makeTexture3D(GL_LINEAR, dim, other));
    GLuint array = 0;
    glGenTextures(1, &array);
    // A 2D array filters within a slice but picks one layer along z, so colours do not blend from
    // slice to slice as the densities do.
    glBindTexture(GL_TEXTURE_2D_ARRAY, array);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, dim, dim, dim, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 colour.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    volume->setColourTexture(array);
    return volume;
}

// Read from the right: the pivot shift comes first, then rotation, elevation and the camera
// translation. With the pivot of fillSettings(), -0.5 on each axis, the cube's centre moves to the
// origin, so the volume turns about its middle.
Matrix4 navigationView(float rotation, float elevation, const Vector3& translation, const Vector3& pivot) {
    return Matrix4::translation(translation) * Matrix4::eulerRotation(elevation, 0.0f, 0.0f) *
           Matrix4::eulerRotation(0.0f, rotation, 0.0f) * Matrix4::translation(pivot);
}

// For an eye at (0, 0, 3) and a target at the origin the aim point is (0, 0, 6). The two points
// must differ and must not lie on one vertical line, since up is fixed to +y.
Matrix4 lookAtView(const Vector3& eye, const Vector3& target) {
    // the matrix's third row is its forward axis, and GL looks down -z: aim away from the target
    return Matrix4::lookAt(eye, eye + (eye - target), Vector3(0.0f, 1.0f, 0.0f));
}

// Places the light distance along z, tilts it, turns it and then moves it by -pivot, undoing the
// pivot shift of navigationView(). With zero angles, distance 2 and a pivot of -0.5 on each axis
// it ends at (0.5, 0.5, 2.5).
Matrix4 lightMatrix(float elevation, float rotation, float distance, const Vector3& pivot) {
    return Matrix4::translation(-pivot) * Matrix4::eulerRotation(0.0f, rotation, 0.0f) *
           Matrix4::eulerRotation(elevation, 0.0f, 0.0f) * Matrix4::translation(0.0f, 0.0f, distance);
}

void installSimpleDrillMeshes(DrillingTool& tool) {
    DrillMesh head = sphereMesh(16, 12);
    tool.setMeshes(head, sphereMesh(8, 6), cylinderMesh(12), head);
}

// Copies the regular files directly in from and skips subfolders. A file that cannot be copied is
// passed over; true means that at least one arrived, so an empty or unreadable source gives false.
bool copyDirectory(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    int copied = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), fs::path(to) / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (!ec) ++copied;
    }
    return copied > 0;
}

// For square targets, hence the aspect of 1. Leaves the modelview matrix selected and reset, so
// callers can load their view straight away.
void setViewProjection(int size) {
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(50.0, 1.0, 0.01, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
}

// size must be the texture's real edge length: glGetTexImage writes the whole level, whatever the
// buffer holds. The first row returned is the bottom one, which writePng() expects.
std::vector<unsigned char> readTextureRGBA8(GLuint texture, int size) {
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// Keeps values outside 0 to 1 that the byte version would clamp. The same rule on size applies.
std::vector<float> readTextureRGBA32F(GLuint texture, int size) {
    std::vector<float> pixels(static_cast<size_t>(size) * size * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, int size) {
    QImage image(rgba.data(), size, size, size * 4, QImage::Format_RGBA8888);
    // QImage only wraps the caller's bytes, and mirrored() makes the flipped copy that puts the
    // top row first. Converting to RGB888 drops alpha without blending, so see-through pixels keep
    // their colour.
    return image.mirrored().convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path));
}

// Set drill before this call, since inputs takes its copy of the pointer here. The callbacks hold
// this, so the Scene must stay at its address for as long as the renderer is used.
bool Scene::setUp(VolumeData* volume, std::string* error) {
    renderer = std::make_unique<VolumeRenderer>();
    // The callback returns a copy of inputs made at the time of the call, so changes by setView()
    // reach the renderer without being passed on.
    renderer->setInputSource([this] { return inputs; });
    renderer->setViewChangingHook([this] { inputs.viewChanging = true; });
    renderer->setLightSetUp([] {});
    if (!renderer->setUp(error)) return false;
    renderer->buildColourTable();
    renderer->buildAlphaTable();
    renderer->buildBoneTransparencyTable();
    renderer->setVolume(volume);
    inputs.drill = drill;
    return true;
}

// Sets the matrix and its inverse together; writing one field alone would leave the drill and the
// picture with different views.
void Scene::setView(const Matrix4& view) {
    inputs.viewMatrix = view;
    inputs.viewInverse = view.inverse();
}

// Uses the inverse stored by setView(), so it comes after it. A scene without a drill is allowed.
void Scene::updateDrill() {
    if (drill) drill->updatePose(inputs.viewInverse);
}

void Scene::frame() {
    // Updated before drawing, so the frame uses the clip plane of the current view and not that of
    // the last one.
    renderer->updateClipPlane();
    renderer->renderFrame();
}

}  // namespace tsr::harness
