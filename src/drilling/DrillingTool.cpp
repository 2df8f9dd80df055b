/*
 * Simulates the hand-held drill: its pose and spin, the bone it removes, the resistance it feels,
 * its sound and its drawing. updatePose takes over the settings, advances the spin and calls
 * computePose, which derives the matrices, the tip and the sample points in the volume frame.
 * removeBone carves at those points, while moveBy and approachStep shift position and let
 * probeContact turn nearby density into a force that pushes back. A changed position reaches the
 * matrices, tip and samples only with the next computePose, so a pose must be computed before
 * carving or probing.
 */
#include <GL/glew.h>

#include "drilling/DrillingTool.h"

#include "settings/FrameTimer.h"
#include "settings/Log.h"
#include "settings/MemberFunctionHandler.h"
#include "settings/ParameterSettings.h"
#include "sound/DrillSoundSink.h"
#include "volume/VolumeData.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace tsr {

namespace {

// Not owned: while set, instance() returns it and does not create the real tool.
DrillingTool* testInstance = nullptr;
LoadResult instanceLoad;

constexpr float kHalfPi = 1.57079633f;

double stepSeconds() {
    return FrameTimer::instance().dtc();
}

DrillingTool::GLMatrix toGLArray(const Matrix4& m) {
    DrillingTool::GLMatrix out{};
    m.toGL(out.data());
    return out;
}

}  // namespace

DrillingTool::DrillingTool() {
    const ParameterSettings& settings = ParameterSettings::instance();
    initialPosition = settings.drill_initial_position;
    strength = static_cast<float>(settings.gold_drill_strength);
}

DrillingTool& DrillingTool::instance() {
    if (testInstance) return *testInstance;
    // Created once, on the first call without a test instance, and not deleted here, so the
    // observer's pointer to it stays valid. A failed mesh load still yields a tool; the failure is
    // kept for instanceResult().
    static DrillingTool* tool = [] {
        auto* created = new DrillingTool();
        if (const LoadResult loaded = created->loadMeshes(); !loaded)
            instanceLoad = LoadResult::failure(
                "the drill meshes in ../Data/PolygonData could not be loaded: " + loaded.message);
        ParameterSettings::instance().addObserver(
            new MemberFunctionHandler<DrillingTool>(created, &DrillingTool::onSettingsReloaded));
        return created;
    }();
    return *tool;
}

// Says something about the mesh load only after instance() has created the real tool.
const LoadResult& DrillingTool::instanceResult() {
    return instanceLoad;
}

void DrillingTool::setInstanceForTesting(DrillingTool* replacement) {
    testInstance = replacement;
}

// Has nothing to copy for strength, size and mix weight, as updatePose reads them afresh on each
// call.
void DrillingTool::onSettingsReloaded() {
    Log::instance().line() << " hej callback fra Drilling tool";
}

LoadResult DrillingTool::loadMeshes() {
    Log::instance().line() << "file name:" << ParameterSettings::instance().drill_head_model_filepath;

    DrillMeshSet meshes;
    // Returning before setMeshes keeps the meshes and samples the tool already had.
    if (LoadResult loaded = loadDrillMeshSet(meshes); !loaded) {
        Log::instance().line() << loaded.message;
        return loaded;
    }
    Log::instance().line() << "number of verts: " << meshes.outerHead.vertices.size();
    Log::instance().line() << "number of verts: " << meshes.innerHead.vertices.size();
    Log::instance().line() << "number of verts in handle: " << meshes.handle.vertices.size();
    setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
              std::move(meshes.flutedBur));
    return LoadResult::success();
}

void DrillingTool::setMeshes(DrillMesh outerHead, DrillMesh innerHead, DrillMesh handle,
                             DrillMesh flutedBur) {
    outerHeadMesh = std::move(outerHead);
    innerHeadMesh = std::move(innerHead);
    handleMesh = std::move(handle);
    flutedBurMesh = std::move(flutedBur);
    // the head's shape drawn for the fluted bur lies inside its flutes: rays that stop on the shape have
    // the flutes in front (from the scene layer), none passes a flute's edge onto the shape. 0.97 keeps the
    // chords between the fluted vertices outside it too.
    flutedShapeScale = 1.0f;
    float outer = 0.0f, fluted = std::numeric_limits<float>::max();
    // Lengths are measured from the mesh origin, so both meshes have to be centred there for the
    // comparison to hold.
    for (const Vector3& v : outerHeadMesh.vertices) outer = std::max(outer, v.length());
    for (const Vector3& v : flutedBurMesh.vertices) fluted = std::min(fluted, v.length());
    // With the head's farthest vertex at 1.0 and the nearest fluted vertex at 0.8, the scale is
    // 0.97 * 0.8 = 0.776. The upper limit of 1 keeps the shape from growing; without a fluted bur
    // it stays 1.
    if (outer > 0.0f && !flutedBurMesh.vertices.empty())
        flutedShapeScale = std::clamp(0.97f * fluted / outer, 0.0f, 1.0f);
    // One sample per vertex. They are all at the origin until computePose places them.
    outerSamples.assign(outerHeadMesh.vertices.size(), Vector3());
    innerSamples.assign(innerHeadMesh.vertices.size(), Vector3());
}

float DrillingTool::probeFactor() const {
    // selectBur stores any index it is given; the table has eight entries.
    const int index =
        std::clamp(ParameterSettings::instance().burIndex, 0, static_cast<int>(kProbeFactors.size()) - 1);
    return kProbeFactors[static_cast<std::size_t>(index)];
}

bool DrillingTool::showsFlutedBur() const {
    // The flutes show only at low speed: from rest, with 70 added per second, the plain head takes
    // over after about 0.29 s of drilling.
    return ParameterSettings::instance().use_gold_drill && spinSpeed < 20.0f && !flutedBurMesh.empty();
}

void DrillingTool::updatePose(const Matrix4& newViewInverse) {
    const ParameterSettings& settings = ParameterSettings::instance();
    const float dtc = static_cast<float>(stepSeconds());

    strength = static_cast<float>(settings.use_gold_drill ? settings.gold_drill_strength
                                                          : settings.diamond_drill_strength);
    // carveVoxels blends with this weight: 1 removes by the Gaussian alone, 0 lowers all 64 voxels
    // of the block equally.
    if (volume)
        volume->mixWeight = static_cast<float>(settings.use_gold_drill ? settings.gauss_weight_gold
                                                                       : settings.gauss_weight_diamond);

    size = settings.drill_size;
    // Softens the probe force for larger burs: size 0.25 gives 0.5.
    probeScale = 1.0f / (4.0f * size + 1.0f);
    // Grows with the square of the size: a bur twice as large removes four times as much per
    // sample point.
    removalArea = size * size * 12.5663706f;

    if (drilling) {
        // Reaches the top speed of 100 from rest in about 1.4 s.
        spinSpeed = std::min(spinSpeed + 70.0f * dtc, 100.0f);
    } else {
        // The run-down goes by calls, not by time: from 100 the speed falls below 0.5 and snaps to
        // 0 on the 33rd call.
        spinSpeed *= 0.85f;
        if (spinSpeed < 0.5f) spinSpeed = 0.0f;
    }
    spinAngle += dtc * spinSpeed;
    computePose(newViewInverse);
}

float DrillingTool::outerHeadRadius() const {
    float r = 0.0f;
    for (const Vector3& v : outerHeadMesh.vertices) r = std::max(r, v.length());
    return r;
}

// Leaves the spin angle alone, so repeating it with the same input gives the same pose.
void DrillingTool::computePose(const Matrix4& newViewInverse) {
    probeScale = 1.0f / (4.0f * size + 1.0f);
    removalArea = size * size * 12.5663706f;
    const Matrix4 spin = Matrix4::eulerRotation(0.0f, 0.0f, spinAngle);
    const Matrix4 q = Matrix4::eulerRotation(-kHalfPi, 0.0f, 0.0f);
    viewInverse = newViewInverse;
    viewMatrix = newViewInverse.inverse();

    // The rightmost factor acts first: mesh points turn about the drill's own origin, then move to
    // position. Spin and q are therefore appended on the right, and viewInverse goes on the left
    // to reach the volume frame.
    handMatrix = Matrix4::translation(position) * orientation;
    handSpinMatrix = handMatrix * spin;
    handQMatrix = handMatrix * q;
    handSpinQMatrix = handSpinMatrix * q;
    volumeHandMatrix = viewInverse * handMatrix;
    volumeHandSpinMatrix = viewInverse * handSpinMatrix;
    volumeHandQMatrix = viewInverse * handQMatrix;
    volumeHandSpinQMatrix = viewInverse * handSpinQMatrix;
    // The only matrix here that contains the size; the others expect the caller to scale.
    volumeHeadMatrix = volumeHandSpinQMatrix * Matrix4::scaling(size, size, size);

    // Drawing reads these copies, so each must be refreshed whenever its matrix changes.
    glHand = toGLArray(handMatrix);
    glHandSpin = toGLArray(handSpinMatrix);
    glVolumeHand = toGLArray(volumeHandMatrix);
    glVolumeHandSpin = toGLArray(volumeHandSpinMatrix);
    glHandQ = toGLArray(handQMatrix);
    glVolumeHandQ = toGLArray(volumeHandQMatrix);
    glHandSpinQ = toGLArray(handSpinQMatrix);
    glVolumeHandSpinQ = toGLArray(volumeHandSpinQMatrix);
    glVolumeHead = toGLArray(volumeHeadMatrix);

    tip = transformPoint(volumeHandMatrix, Vector3());
    // The sample points turn with the bur.
    const std::size_t outerCount = std::min(outerSamples.size(), outerHeadMesh.vertices.size());
    // At 0.785 of the size the outer samples lie inside the drawn head, which uses 0.95.
    for (std::size_t i = 0; i < outerCount; ++i)
        outerSamples[i] = transformPoint(volumeHandSpinMatrix, 0.785f * size * outerHeadMesh.vertices[i]);
    const std::size_t innerCount = std::min(innerSamples.size(), innerHeadMesh.vertices.size());
    for (std::size_t i = 0; i < innerCount; ++i)
        innerSamples[i] = transformPoint(volumeHandSpinMatrix, 1.2f * size * innerHeadMesh.vertices[i]);
}

void DrillingTool::removeBone(double scale) {
    if (!drilling || !active || !volume) return;
    const double dtc = stepSeconds();
    // Scaling by the time step makes the removal per second independent of the tick rate; a zero
    // step carves nothing.
    const float amount = static_cast<float>(removalArea * strength * scale * dtc);
    // the batch is as large as what went onto the ring, so that undo pops exactly this tick's records
    RingRecorder ring;
    // The returned counts are ignored because they include soft tissue, which is not recorded.
    // Neighbouring blocks overlap, so one voxel may be recorded several times in a tick;
    // ring.records counts each entry.
    for (const Vector3& p : outerSamples) carveAndWarn(*volume, p, amount, ring);
    for (const Vector3& p : innerSamples) carveAndWarn(*volume, p, amount, ring);
    volume->commit();
    removalBatch.add(*volume, ring.records, dtc);
}

void DrillingTool::updateSound() {
    if (soundSink) {
        if (drilling) {
            soundSink->setDrillOn(true);
            // Speed 60 gives 0.9; anything below about 53 is held at 0.8 and anything above about
            // 67 at 1.
            const float speedFactor = std::clamp(spinSpeed * 1.5f * 0.01f, 0.8f, 1.0f);
            soundSink->updatePitch(speedFactor, contact);
        } else {
            soundSink->updatePitch(1.0f, false);
            soundSink->setDrillOn(false);
        }
        soundSink->setListenerPosition(2.0f * position);
    }
    // Cleared even without a sink, so moveBy must report contact again before each call for it to
    // be heard.
    contact = false;
}

void DrillingTool::probeContact() {
    // Reset first, so that the early returns below leave no force from an earlier probe.
    contactSum = Vector3();
    force = Vector3();
    if (!volume) return;
    // Also rejects a non-finite tip.
    for (int axis = 0; axis < 3; ++axis)
        if (!(tip[axis] >= -0.5f && tip[axis] <= 1.5f)) return;

    const float f = probeFactor();
    Vector3 sum;
    for (const Vector3& s : outerSamples) {
        // Walks from the tip towards the sample in ten points. With f = 1 they lie at 0, 0.1 and
        // so on up to 0.9 of the way.
        const Vector3 step = 0.1f * f * (s - tip);
        Vector3 q = tip;
        Vector3 acc;
        for (int n = 0; n < 10; ++n) {
            // Each dense point adds one step, so acc measures how much of the ray is buried: 4
            // dense points on a ray 0.1 long give 0.04 towards the sample when f = 1. Rays on
            // opposite sides cancel out.
            if (sampleDensity(*volume, q) > 0.01f) acc += step;
            q += step;
        }
        sum += acc;
    }
    // The minus sign turns the push away from the dense side.
    contactSum = -probeScale * sum;
    // The sum is in the volume frame, but position is not, so the force is rotated back before it
    // is applied.
    force = rotateVector(viewMatrix, contactSum);
}

void DrillingTool::moveBy(float dx, float dy, float dz, const Matrix4& newOrientation) {
    const float dtc = static_cast<float>(stepSeconds());
    position += Vector3(dx, dy, dz);
    orientation = newOrientation;
    // Probes with the tip and samples of the last computed pose, not with the position just set.
    probeContact();
    if (force.length() > 0.0f) {
        contact = true;
        const float reduction = ParameterSettings::instance().speed_reduction_factor;
        // Applies the factor three times: 0.9 takes a speed of 100 to 72.9. Contact leaves the
        // speed at 0.5 or more, even from rest.
        for (int i = 0; i < 3; ++i) spinSpeed = std::max(spinSpeed * reduction, 0.5f);
    }
    position += 0.25f * dtc * force;
}

void DrillingTool::startApproach() {
    position = approachStart;
    approaching = true;
    approachDirection = initialPosition - position;
    approachRemaining = approachDirection.length();
    // A start on the target has nothing to approach (and no direction to normalise).
    if (approachRemaining > 0.0f)
        approachDirection = approachDirection / approachRemaining;
    else
        approaching = false;
    // Brings the tip and samples to the start point, so that the first approachStep does not probe
    // at the old place.
    updatePose(viewInverse);
    ParameterSettings::instance().haptics_depth_offset = -0.25;
}

void DrillingTool::approachStep() {
    const float dtc = static_cast<float>(stepSeconds());
    // The direction has unit length, so the drill advances one unit per second; with 0.5 to go and
    // steps of 0.02 s that takes about 25 steps.
    const Vector3 delta = dtc * approachDirection;
    approachRemaining -= delta.length();
    position += delta;
    probeContact();
    position += 15.0f * dtc * force;
    // Ends on contact or once the distance is used up. The push-back above is not counted in the
    // remaining distance.
    if (contactSum.length() > 0.001f || approachRemaining < 0.0f) approaching = false;
}

void DrillingTool::drawScaled(const DrillMesh& mesh, const GLMatrix* volumeFrame, const GLMatrix& pose,
                              float scale) const {
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // A null frame discards the caller's modelview matrix; otherwise the frame is multiplied onto
    // it. Either way the push and pop give the caller's matrix back.
    if (volumeFrame)
        glMultMatrixf(volumeFrame->data());
    else
        glLoadIdentity();
    glMultMatrixf(pose.data());
    glScalef(scale, scale, scale);
    mesh.draw();
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(matrixMode));
}

void DrillingTool::drawHead(bool inVolumeFrame) const {
    if (!active) return;
    const GLMatrix frame = toGLArray(viewInverse);
    drawScaled(showsFlutedBur() ? flutedBurMesh : outerHeadMesh, inVolumeFrame ? &frame : nullptr,
               glHandSpinQ, 0.95f * size);
}

// Ignores active and the fluted bur: it draws the plain head about 32% larger than drawHead does.
void DrillingTool::drawHeadEnlarged(bool inVolumeFrame) const {
    const GLMatrix frame = toGLArray(viewInverse);
    drawScaled(outerHeadMesh, inVolumeFrame ? &frame : nullptr, glHandSpinQ, 1.25f * size);
}

void DrillingTool::drawHandle(bool inVolumeFrame) const {
    const GLMatrix frame = toGLArray(viewInverse);
    // Uses the pose without spin, so the handle stays still while the bur turns.
    drawScaled(handleMesh, inVolumeFrame ? &frame : nullptr, glHandQ, 1.0f);
}

void DrillingTool::drawHeadInVolume() const {
    if (!active) return;
    // Multiplied onto the caller's matrix: identity as the frame.
    const GLMatrix identity = toGLArray(Matrix4::identity());
    drawScaled(showsFlutedBur() ? flutedBurMesh : outerHeadMesh, &identity, glVolumeHandSpin, 0.95f * size);
}

void DrillingTool::drawHeadShape(bool inVolumeFrame) const {
    if (!active) return;
    const GLMatrix frame = toGLArray(viewInverse);
    const float scale = showsFlutedBur() ? flutedShapeScale : 1.0f;
    // Draws the plain head even when the flutes are showing, shrunk to fit inside them: a shape
    // scale of 0.776 gives 0.737 times the size.
    drawScaled(outerHeadMesh, inVolumeFrame ? &frame : nullptr, glHandSpinQ, 0.95f * size * scale);
}

void DrillingTool::drawHeadShapeInVolume() const {
    if (!active) return;
    const GLMatrix identity = toGLArray(Matrix4::identity());
    const float scale = showsFlutedBur() ? flutedShapeScale : 1.0f;
    // This pose already contains viewInverse, hence the identity frame; a null frame would drop
    // the caller's matrix.
    drawScaled(outerHeadMesh, &identity, glVolumeHandSpin, 0.95f * size * scale);
}

void DrillingTool::drawHandleInVolume() const {
    const GLMatrix identity = toGLArray(Matrix4::identity());
    drawScaled(handleMesh, &identity, glVolumeHandQ, 1.0f);
}

}  // namespace tsr
