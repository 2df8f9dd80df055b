// Drill pose, spin, removal per tick, contact probe, steering and approach, sound hand-over.
#include "DrillingFixtures.h"
#include "TestMeshes.h"

#include "drilling/DrillingTool.h"
#include "sound/DrillSoundSink.h"

#include <cmath>
#include <vector>

namespace tsr::test {
namespace {

// Steps a DrillingTool through its per-tick calls on small volumes and compares the results with
// numbers worked out by hand. Tests set the position, settings and flags, then call updatePose(),
// which derives the tip, the surface samples, the spin and the removal values. removeBone(),
// moveBy(), probeContact(), approachStep() and updateSound() work from that state, so the pose
// normally comes first. A tick lasts 0.1 s unless a test calls setStep(). Octahedra serve as
// meshes because their six vertices lie on the axes, which makes sample positions easy to predict.
// The tests own the volumes and the sound sink; the tool is handed plain pointers to them.
class Tool : public DrillingEnvironment {
protected:
    void SetUp() override {
        DrillingEnvironment::SetUp();
        tool = std::make_unique<DrillingTool>();
        tool->setMeshes(octahedron(), octahedron(0.5f), octahedron(), octahedron(0.3f));
    }

    // A 16^3 volume with bone of density 1 where x >= boneFromX (voxels), empty elsewhere.
    std::unique_ptr<VolumeData> halfBone(int boneFromX, int label = 1) {
        auto volume = makeVolume(16, 16, 16, 0, 0.0f);
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = boneFromX; x < 16; ++x) {
                    // Voxel i is read at i / 16, so with boneFromX = 8 full density starts at x =
                    // 0.5, and interpolation makes it rise from 0 at 7 / 16 = 0.4375.
                    volume->setLabelAt(x, y, z, label);
                    volume->setDensityAt(x, y, z, 1.0f);
                }
        return volume;
    }

    // One tick of the per-tick order: pose from the view, then steering.
    void poseAt(const Vector3& position, const Matrix4& viewInverse = Matrix4::identity()) {
        // The position has to be in place first, since updatePose() computes the tip and samples
        // from it.
        tool->position = position;
        tool->updatePose(viewInverse);
    }

    std::unique_ptr<DrillingTool> tool;
};

void expectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

TEST_F(Tool, SpinRisesWhileDrillingAndDecaysAfterwards) {
    tool->drilling = true;
    tool->updatePose(Matrix4::identity());
    // The speed gains 70 per second, so 7 in a tick of 0.1 s. The angle then advances by the new
    // speed, 7 * 0.1 = 0.7.
    EXPECT_FLOAT_EQ(tool->spinSpeed, 7.0f);
    EXPECT_FLOAT_EQ(tool->spinAngle, 0.7f);

    setStep(5.0);  // a stalled tick counts one second: +70, capped at 100
    tool->updatePose(Matrix4::identity());
    EXPECT_FLOAT_EQ(tool->spinSpeed, 77.0f);
    EXPECT_FLOAT_EQ(tool->spinAngle, 0.7f + 77.0f);
    tool->updatePose(Matrix4::identity());
    // 77 + 70 would be 147, so this step reaches the cap.
    EXPECT_FLOAT_EQ(tool->spinSpeed, 100.0f);

    setStep(0.1);
    tool->drilling = false;
    tool->updatePose(Matrix4::identity());
    // An idle tick of 0.1 s multiplies the speed by 0.85, which also gives the 0.58 * 0.85 = 0.493
    // below.
    EXPECT_FLOAT_EQ(tool->spinSpeed, 85.0f);
    tool->spinSpeed = 0.58f;  // 0.493 after the next decay: snaps to rest
    tool->updatePose(Matrix4::identity());
    EXPECT_EQ(tool->spinSpeed, 0.0f);
}

TEST_F(Tool, PoseMapsTheHeadIntoTheVolumeFrame) {
    settings->drill_size = 0.1f;
    settings->use_gold_drill = false;
    settings->diamond_drill_strength = 3.0;
    settings->gauss_weight_diamond = 0.75;
    auto volume = makeVolume(4, 4, 4, 0, 0.0f);
    tool->setVolume(volume.get());

    poseAt({0.1f, 0.0f, 0.0f}, Matrix4::translation(0.5f, 0.5f, 0.5f));
    expectNear(tool->tip, {0.6f, 0.5f, 0.5f});
    ASSERT_EQ(tool->outerSamples.size(), 6u);
    ASSERT_EQ(tool->innerSamples.size(), 6u);
    // Sample 0 is the octahedron's +x vertex. An outer radius of 1 ends up at 0.785 * drill_size
    // from the tip, and the inner radius of 0.5 at 0.6 * drill_size.
    expectNear(tool->outerSamples[0], {0.6f + 0.0785f, 0.5f, 0.5f});
    expectNear(tool->innerSamples[0], {0.6f + 0.06f, 0.5f, 0.5f});  // inner octahedron of radius 0.5
    EXPECT_FLOAT_EQ(tool->probeScale, 1.0f / 1.4f);
    EXPECT_FLOAT_EQ(tool->removalArea, 0.01f * 12.5663706f);
    EXPECT_FLOAT_EQ(tool->strength, 3.0f);
    // updatePose() also writes the bur's Gaussian weight into the attached volume, where carve()
    // reads it, so the volume must be set before the pose.
    EXPECT_FLOAT_EQ(volume->mixWeight, 0.75f);
    expectNear(transformPoint(tool->viewMatrix, tool->tip), tool->position);

    // The samples turn with the bur about the tip.
    tool->spinAngle = 1.0f;
    tool->updatePose(Matrix4::translation(0.5f, 0.5f, 0.5f));
    EXPECT_GT((tool->outerSamples[0] - Vector3(0.6785f, 0.5f, 0.5f)).length(), 0.01f);
    // Turning moves the sample but keeps its distance from the tip.
    EXPECT_NEAR((tool->outerSamples[0] - tool->tip).length(), 0.0785f, 1e-5f);
}

TEST_F(Tool, RemovesBoneOnlyWhileDrillingWithTheHeadFitted) {
    settings->drill_size = 0.1f;
    auto volume = makeVolume(16, 16, 16, 1, 1.0f);
    tool->setVolume(volume.get());
    struct Case {
        bool drilling, active, removes;
    };
    // The cases share one volume, so the two that must leave it untouched come before the one that
    // carves.
    for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(c.removes);
        tool->drilling = c.drilling;
        tool->active = c.active;
        poseAt({0.5f, 0.5f, 0.5f});
        tool->removeBone(1.0);
        EXPECT_EQ(volume->voxelUndoRing.count() > 0, c.removes);
        EXPECT_EQ(volume->densityAt(8, 8, 8) < 1.0f, c.removes);
    }
    EXPECT_EQ(tool->removalBatch.total, volume->voxelUndoRing.count());
    // Only the last case books time; the two ticks that remove nothing add none.
    EXPECT_DOUBLE_EQ(tool->removalBatch.drillingTime, 0.1);

    // Ten more ticks pass one second: one batch closes, holding every record so far.
    for (int i = 0; i < 10; ++i) {
        // Together with the tick above this makes 1.1 s. The batch closes only once its time
        // exceeds one second, which happens on the last pass, so no records are left over in a new
        // batch.
        tool->updatePose(Matrix4::identity());
        tool->removeBone(1.0);
    }
    ASSERT_EQ(volume->batchRing.count(), 1);
    EXPECT_EQ(volume->batchRing.pop(), volume->voxelUndoRing.count());
}

TEST_F(Tool, ProbeInEmptySpaceLeavesTheMoveExact) {
    auto volume = makeVolume(16, 16, 16, 0, 0.0f);
    tool->setVolume(volume.get());
    poseAt({0.5f, 0.5f, 0.5f});
    tool->spinSpeed = 40.0f;
    tool->moveBy(0.01f, -0.02f, 0.03f, Matrix4::rotationX(0.2f));
    // Compared exactly: without tissue the response must be zero, not merely small, or the tool
    // would drift from the hand's movement.
    EXPECT_EQ(tool->position, Vector3(0.5f, 0.5f, 0.5f) + Vector3(0.01f, -0.02f, 0.03f));
    EXPECT_EQ(tool->force, Vector3());
    EXPECT_FALSE(tool->contact);
    EXPECT_EQ(tool->spinSpeed, 40.0f);
    EXPECT_EQ(tool->orientation, Matrix4::rotationX(0.2f));
}

TEST_F(Tool, ProbeInBonePushesBackAndSlowsTheBur) {
    settings->drill_size = 0.1f;
    auto volume = halfBone(8);
    tool->setVolume(volume.get());
    poseAt({0.47f, 0.5f, 0.5f});  // the +x sample reaches into the bone

    tool->spinSpeed = 40.0f;
    tool->moveBy(0.0f, 0.0f, 0.0f, Matrix4::identity());
    EXPECT_TRUE(tool->contact);
    EXPECT_LT(tool->force.x(), 0.0f);
    // The bone is uniform in y and z, so the pushes of opposite samples cancel along those axes
    // and only the one along -x is left.
    EXPECT_NEAR(tool->force.y(), 0.0f, 1e-6f);
    // 40 goes to 20, 10 and then 5 within one call.
    EXPECT_FLOAT_EQ(tool->spinSpeed, 5.0f);  // three reductions by 0.5
    EXPECT_FLOAT_EQ(tool->position.x(), 0.47f + 0.25f * 0.1f * tool->force.x());

    // Contact with the bur at rest still spins it to 0.5, which the next idle pose update clears.
    tool->spinSpeed = 0.0f;
    tool->moveBy(0.0f, 0.0f, 0.0f, Matrix4::identity());
    EXPECT_EQ(tool->spinSpeed, 0.5f);
    // 0.5 * 0.85 = 0.425 is low enough to snap to rest, so a touch with the drill off does not
    // leave the bur creeping.
    tool->updatePose(Matrix4::identity());
    EXPECT_EQ(tool->spinSpeed, 0.0f);

    // The response is turned into the view frame.
    poseAt({0.0f, 0.0f, 0.0f}, Matrix4::translation(0.47f, 0.5f, 0.5f) * Matrix4::rotationZ(1.5707963f));
    tool->probeContact();
    // The view is turned by a quarter about z, so a push along x in the volume comes out along y
    // in the view. The length check below keeps two zero vectors from passing.
    expectNear(tool->force, rotateVector(tool->viewMatrix, tool->contactSum));
    EXPECT_GT(tool->contactSum.length(), 0.0f);
}

TEST_F(Tool, NoResponseWithTheTipFarOutsideOrInsideHiddenStructures) {
    auto volume = halfBone(0);
    tool->setVolume(volume.get());
    // The sample and the tips below are set by hand, so updatePose() must not run in this test; it
    // would replace them.
    tool->outerSamples.assign(1, Vector3(0.5f, 0.5f, 0.5f));
    // The probe from x = 1.6 would reach the bone, but a tip beyond 1.5 is not probed.
    for (const auto& [tipX, response] : {std::pair{1.6f, false}, std::pair{1.4f, true}}) {
        tool->tip = Vector3(tipX, 0.5f, 0.5f);
        tool->probeContact();
        EXPECT_EQ(tool->contactSum.length() > 0.0f, response) << tipX;
    }

    auto malleus = halfBone(0, 7);
    tool->setVolume(malleus.get());
    tool->tip = Vector3(0.4f, 0.5f, 0.5f);
    // Hides the malleus, whose density then reads as zero. The same probe meets resistance again
    // once the value is back at 1.
    settings->seg_mallues_value = 0.005f;
    tool->probeContact();
    EXPECT_EQ(tool->force, Vector3());
    settings->seg_mallues_value = 1.0f;
    tool->probeContact();
    EXPECT_GT(tool->force.length(), 0.0f);
}

TEST_F(Tool, ProbeFactorStaysInsideItsTable) {
    // Indices outside the table give the value at the nearer end: -1 reads 2.0 like index 0, while
    // 8 and 1000 read 1.5 like index 7.
    const std::pair<int, float> cases[] = {{0, 2.0f}, {3, 1.6f},  {7, 1.5f},
                                           {8, 1.5f}, {-1, 2.0f}, {1000, 1.5f}};
    auto volume = halfBone(0);
    tool->setVolume(volume.get());
    poseAt({0.5f, 0.5f, 0.5f});
    for (const auto& [index, factor] : cases) {
        settings->burIndex = index;
        EXPECT_EQ(tool->probeFactor(), factor) << index;
        tool->probeContact();
    }
}

TEST_F(Tool, ApproachRunsUntilContactOrPastItsDistance) {
    auto empty = makeVolume(16, 16, 16, 0, 0.0f);
    tool->setVolume(empty.get());
    tool->initialPosition = Vector3(0.0f, 0.0f, 0.5f);
    tool->startApproach();
    EXPECT_EQ(tool->position, Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(tool->approaching);
    EXPECT_FLOAT_EQ(tool->approachRemaining, 0.5f);
    EXPECT_EQ(settings->haptics_depth_offset, -0.25);

    setStep(0.25);
    tool->approachStep();
    tool->approachStep();
    EXPECT_EQ(tool->approachRemaining, 0.0f);  // exactly covered: still approaching
    EXPECT_TRUE(tool->approaching);
    // The remaining distance has to drop below zero, so this step still moves the tool, past the
    // target at 0.5 to 1 - 3 * 0.25 = 0.25.
    tool->approachStep();
    EXPECT_FALSE(tool->approaching);
    expectNear(tool->position, {0.0f, 0.0f, 0.25f});

    // A start on the target: no direction, and no division by zero.
    tool->initialPosition = tool->approachStart;
    tool->startApproach();
    tool->approachStep();
    // The exact comparison would also fail on a NaN from normalising a zero-length direction.
    EXPECT_EQ(tool->position, tool->approachStart);
    EXPECT_FALSE(tool->approaching);

    // Into bone below z = 0.5: the approach stops at the first probe step in tissue.
    auto bone = makeVolume(16, 16, 16, 0, 0.0f);
    for (int z = 0; z < 8; ++z)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                bone->setLabelAt(x, y, z, 1);
                bone->setDensityAt(x, y, z, 1.0f);
            }
    tool->setVolume(bone.get());
    tool->approachStart = Vector3(0.5f, 0.5f, 1.0f);
    tool->initialPosition = Vector3(0.5f, 0.5f, 0.0f);
    tool->startApproach();
    setStep(0.02);
    int steps = 0;
    // A step covers 0.02 of a path of length 1, so about 50 steps would use it up. The limit of
    // 100 ends the loop if the approach never does.
    while (tool->approaching && steps < 100) {
        // Brings the tip and samples to where the last step left the tool, so that the next probe
        // does not test the old place.
        tool->updatePose(Matrix4::identity());
        tool->approachStep();
        ++steps;
    }
    EXPECT_FALSE(tool->approaching);
    // Distance left over shows that contact ended the approach and not the end of the path.
    EXPECT_GT(tool->approachRemaining, 0.0f);
    EXPECT_GT(tool->contactSum.length(), 0.001f);
    EXPECT_GT(tool->position.z(), 0.5f);
}

// Records what the tool hands the sound thread.
class RecordingSink : public DrillSoundSink {
public:
    void setDrillOn(bool on) override { calls.push_back(on ? "on" : "off"); }
    void updatePitch(float speedFactor, bool contact) override {
        calls.push_back("pitch");
        lastFactor = speedFactor;
        lastContact = contact;
    }
    void setListenerPosition(const Vector3& position) override { listener = position; }

    // Both methods append to the same list, so the order between switching and pitch can be
    // checked too.
    std::vector<std::string> calls;
    float lastFactor = -1.0f;
    bool lastContact = false;
    Vector3 listener;
};

TEST_F(Tool, SoundFollowsSpinAndContact) {
    RecordingSink sink;
    tool->setSoundSink(&sink);
    tool->position = Vector3(0.1f, 0.2f, 0.3f);
    struct Case {
        bool drilling;
        float spin;
        bool contact;
        std::vector<std::string> calls;
        float factor;
    };
    const Case cases[] = {
        {true, 100.0f, true, {"on", "pitch"}, 1.0f},
        {true, 60.0f, false, {"on", "pitch"}, 0.9f},
        {true, 0.0f, true, {"on", "pitch"}, 0.8f},
        {false, 50.0f, true, {"pitch", "off"}, 1.0f},
    };
    for (const Case& c : cases) {
        // Emptied for each case, as the comparison covers the whole list.
        sink.calls.clear();
        tool->drilling = c.drilling;
        tool->spinSpeed = c.spin;
        tool->contact = c.contact;
        tool->updateSound();
        EXPECT_EQ(sink.calls, c.calls);
        EXPECT_FLOAT_EQ(sink.lastFactor, c.factor);
        // Contact is passed on only while drilling. In the last case the pitch returns to 1.0 with
        // no contact before the sound goes off, although the bur still spins at 50.
        EXPECT_EQ(sink.lastContact, c.drilling && c.contact);
        EXPECT_FALSE(tool->contact);
        // The listener is placed at twice the tool's position.
        expectNear(sink.listener, {0.2f, 0.4f, 0.6f});
    }
    // The sink is local to this test while the tool lives until the fixture ends, so it is
    // detached here. Even without a sink, updateSound() has to use up the contact flag.
    tool->setSoundSink(nullptr);
    tool->contact = true;
    tool->updateSound();
    EXPECT_FALSE(tool->contact);
}

TEST_F(Tool, FlutedBurShowsOnlyForTheSlowSharpBur) {
    struct Case {
        bool sharp;
        float spin;
        bool fluted;
    };
    // The limit itself counts as fast: 19.9 shows the flutes, 20.0 the smooth head. The diamond
    // bur never shows them, not even at rest.
    for (const Case c : {Case{true, 19.9f, true}, Case{true, 20.0f, false}, Case{false, 0.0f, false}}) {
        settings->use_gold_drill = c.sharp;
        tool->spinSpeed = c.spin;
        EXPECT_EQ(tool->showsFlutedBur(), c.fluted) << c.sharp << " " << c.spin;
    }
    // Without a fluted bur mesh the smooth head stands in.
    settings->use_gold_drill = true;
    tool->spinSpeed = 0.0f;
    tool->setMeshes(octahedron(), octahedron(), octahedron(), DrillMesh());
    EXPECT_FALSE(tool->showsFlutedBur());
}

TEST(DrillMeshCheck, RejectsFacesOutsideTheVertexList) {
    DrillMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Three vertices allow indices 0 to 2, so the 3 is one too far, and the error text has to name
    // it.
    mesh.faces = {{0, 1, 2}, {0, 1, 3}};
    std::string error;
    EXPECT_FALSE(mesh.finalise(&error));
    EXPECT_NE(error.find("3"), std::string::npos);
    EXPECT_TRUE(mesh.empty());
    // Rejection leaves the vertices in place, so replacing the faces is enough to try again.
    mesh.faces = {{0, 1, -1}};
    EXPECT_FALSE(mesh.finalise());

    // Missing corner normals fall back to the face normal.
    mesh.faces = {{0, 1, 2}};
    ASSERT_TRUE(mesh.finalise());
    ASSERT_EQ(mesh.cornerNormals.size(), 9u);
    // Element 2 is the z component of the first corner's normal. The triangle runs
    // counter-clockwise in the xy plane, and (1,0,0) x (0,1,0) = (0,0,1).
    EXPECT_EQ(mesh.cornerNormals[2], 1.0f);
}

}  // namespace
}  // namespace tsr::test
