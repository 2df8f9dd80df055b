#pragma once

#include "drilling/BoneRemoval.h"
#include "drilling/DrillMesh.h"
#include "math/Matrix4.h"
#include "math/Vector3.h"
#include "settings/LoadResult.h"

#include <array>
#include <string>
#include <vector>

namespace tsr {

class DrillSoundSink;
class VolumeData;

// The one virtual surgical drill: pose, spin, bur, sample points, meshes, removal and contact.
class DrillingTool {
public:
    using GLMatrix = std::array<float, 16>;  // column-major, ready for glMultMatrixf
    using Colour = std::array<float, 3>;

    // Probe factor per bur index, used by the contact probe.
    static constexpr std::array<float, 8> kProbeFactors = {2.0f, 1.9f, 1.8f, 1.6f, 1.55f, 1.55f, 1.5f, 1.5f};

    // Defaults; copies drill_initial_position and gold_drill_strength from the settings. Loads no mesh.
    DrillingTool();

    // The process-wide tool: constructed, meshes loaded, observer registered. Meshes that cannot be
    // loaded leave it without them; instanceResult() says so and the application refuses to start.
    static DrillingTool& instance();
    // How the process-wide tool's mesh load went (success until instance() was first called).
    static const LoadResult& instanceResult();
    static void setInstanceForTesting(DrillingTool* replacement);

    // Reads the drill meshes from "../Data/PolygonData/"; on failure writes the log line (also
    // the result's message) and leaves the meshes unchanged.
    LoadResult loadMeshes();
    // Installs meshes directly (tests, tools) and sizes the sample point arrays.
    void setMeshes(DrillMesh outerHead, DrillMesh innerHead, DrillMesh handle, DrillMesh flutedBur);

    // Per tick, before removal: refreshes strength, size and the store's mixing weight, advances
    // the spin and recomputes every matrix, the tip and the sample points.
    void updatePose(const Matrix4& viewInverse);
    // Recomputes every matrix, the tip and the sample points from position, orientation, spinAngle and
    // size alone: reads no settings and no clock (the simulation and the picture's copy use it).
    void computePose(const Matrix4& viewInverse);
    // Radius of the outer head mesh in model units (the head's sample points lie at 0.785 size times it).
    float outerHeadRadius() const;
    // Per tick: carves around every sample point while the bur runs and the head is fitted.
    void removeBone(double scale);
    // Hands the drill state to the sound sink (if any) and clears contact.
    void updateSound();

    // Contact response and steering.
    void probeContact();
    void moveBy(float dx, float dy, float dz, const Matrix4& newOrientation);
    void startApproach();
    void approachStep();

    // Drawing: each pushes and pops the modelview matrix; the caller sets colour and shading.
    void drawHead(bool inVolumeFrame) const;
    void drawHeadEnlarged(bool inVolumeFrame) const;
    void drawHandle(bool inVolumeFrame) const;
    void drawHeadInVolume() const;
    void drawHandleInVolume() const;
    // The head's shape, never the flutes (the sphere the bur fills; with the fluted bur on show, the sphere
    // inside its flutes): for the passes that need where the head is, not how it looks. The fluted bur has
    // four times the triangles.
    void drawHeadShape(bool inVolumeFrame) const;
    void drawHeadShapeInVolume() const;

    // True when drawHead shows the fluted bur (sharp bur, spin below 20).
    bool showsFlutedBur() const;
    // Probe factor of the settings' burIndex, clamped to the table.
    float probeFactor() const;

    void setVolume(VolumeData* store) { volume = store; }
    void setSoundSink(DrillSoundSink* sink) { soundSink = sink; }

    // State (view frame unless noted).
    Vector3 position{0.35f, -1.5f, 1.0f};
    Vector3 tip{0.0f, 0.0f, 0.0f};  // volume frame
    float spinSpeed = 0.0f;
    float spinAngle = 0.0f;
    float strength = 0.0f;
    float size = 0.0f;
    float probeScale = 1.0f;
    float removalArea = 0.0f;
    bool active = true;
    bool drilling = false;
    bool contact = false;
    Matrix4 orientation = Matrix4::identity();

    bool approaching = false;
    Vector3 approachStart{0.0f, 0.0f, 1.0f};
    Vector3 approachDirection{0.0f, 0.0f, 0.0f};
    float approachRemaining = 0.0f;
    Vector3 initialPosition{0.0f, 0.0f, 0.0f};

    Vector3 contactSum{0.0f, 0.0f, 0.0f};  // volume frame
    Vector3 force{0.0f, 0.0f, 0.0f};

    std::vector<Vector3> outerSamples;  // volume frame
    std::vector<Vector3> innerSamples;  // volume frame

    // Pose matrices: H = translation(position)·orientation, Spin about z, Q = +90° about x,
    // V⁻¹ = viewInverse.
    Matrix4 handMatrix = Matrix4::identity();             // H
    Matrix4 handSpinMatrix = Matrix4::identity();         // H·Spin
    Matrix4 handQMatrix = Matrix4::identity();            // H·Q
    Matrix4 handSpinQMatrix = Matrix4::identity();        // H·Spin·Q
    Matrix4 volumeHandMatrix = Matrix4::identity();       // V⁻¹·H
    Matrix4 volumeHandSpinMatrix = Matrix4::identity();   // V⁻¹·H·Spin
    Matrix4 volumeHandQMatrix = Matrix4::identity();      // V⁻¹·H·Q
    Matrix4 volumeHandSpinQMatrix = Matrix4::identity();  // V⁻¹·H·Spin·Q
    Matrix4 volumeHeadMatrix = Matrix4::identity();       // V⁻¹·H·Spin·Q·scaling(size)
    Matrix4 viewInverse = Matrix4::identity();            // copy kept by updatePose
    Matrix4 viewMatrix = Matrix4::identity();             // its inverse

    GLMatrix glHand{}, glHandSpin{}, glVolumeHand{}, glVolumeHandSpin{}, glHandQ{}, glVolumeHandQ{},
        glHandSpinQ{}, glVolumeHandSpinQ{}, glVolumeHead{};

    Colour sharpColour{188.0f / 255.0f, 146.0f / 255.0f, 8.0f / 255.0f};
    Colour diamondColour{0.75f, 0.75f, 0.75f};

    DrillMesh outerHeadMesh, innerHeadMesh, handleMesh, flutedBurMesh;
    // The outer head scaled by this lies inside the fluted bur (set with the meshes).
    float flutedShapeScale = 1.0f;

    VolumeData* volume = nullptr;
    DrillSoundSink* soundSink = nullptr;
    RemovalBatch removalBatch;

    // Settings observer: logs the reload and changes nothing.
    void onSettingsReloaded();

private:
    void drawScaled(const DrillMesh& mesh, const GLMatrix* volumeFrame, const GLMatrix& pose,
                    float scale) const;
};

}  // namespace tsr
