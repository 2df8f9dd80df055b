#pragma once
// Shared by the simulation tests: views, synthetic bone, the generated data set.
#include "drilling/DrillingTool.h"
#include "drilling/TestMeshes.h"
#include "settings/ParameterSettings.h"
#include "simulation/Simulation.h"
#include "volume/VolumeData.h"

#include <cmath>
#include <memory>

namespace tsr::test {

// The camera of the navigation: translation · elevation · rotation · pivot, as the interactor builds it.
inline Matrix4 viewInverseOf(float rotation, float elevation, const Vector3& translation,
                             const Vector3& pivot) {
    const Matrix4 view = Matrix4::translation(translation.x(), translation.y(), translation.z()) *
                         Matrix4::eulerRotation(elevation, 0.0f, 0.0f) *
                         Matrix4::eulerRotation(0.0f, rotation, 0.0f) *
                         Matrix4::translation(pivot.x(), pivot.y(), pivot.z());
    return view.inverse();
}

// The start-of-operation view of the generated data set's settings.
inline Matrix4 startOfOperationView() {
    return viewInverseOf(0.0f, -0.25f, Vector3(0.07f, 0.03f, -1.57f), Vector3(-0.5f, -0.5f, -0.5f));
}

// A sphere of the given radius: rings x segments vertices, as a bur head's samples lie.
inline DrillMesh sphereMesh(float radius, int rings = 10, int segments = 16) {
    DrillMesh mesh;
    mesh.vertices.push_back(Vector3(0.0f, 0.0f, radius));
    for (int r = 1; r < rings; ++r) {
        const float theta = 3.14159265f * static_cast<float>(r) / static_cast<float>(rings);
        for (int k = 0; k < segments; ++k) {
            const float phi = 6.2831853f * static_cast<float>(k) / static_cast<float>(segments);
            mesh.vertices.push_back(radius * Vector3(std::sin(theta) * std::cos(phi),
                                                     std::sin(theta) * std::sin(phi), std::cos(theta)));
        }
    }
    mesh.vertices.push_back(Vector3(0.0f, 0.0f, -radius));
    const int last = static_cast<int>(mesh.vertices.size()) - 1;
    auto at = [segments](int ring, int k) { return 1 + (ring - 1) * segments + (k % segments); };
    for (int k = 0; k < segments; ++k) mesh.faces.push_back({0, at(1, k), at(1, k + 1)});
    for (int r = 1; r + 1 < rings; ++r)
        for (int k = 0; k < segments; ++k) {
            mesh.faces.push_back({at(r, k), at(r + 1, k), at(r + 1, k + 1)});
            mesh.faces.push_back({at(r, k), at(r + 1, k + 1), at(r, k + 1)});
        }
    for (int k = 0; k < segments; ++k) mesh.faces.push_back({last, at(rings - 1, k + 1), at(rings - 1, k)});
    mesh.finalise();
    return mesh;
}

// A drill whose heads are spheres of the data set's model radius (bur 0 is 1 mm across).
inline std::unique_ptr<DrillingTool> sphereDrill() {
    // the drill's constructor reads the settings: give it defaults rather than a file
    static ParameterSettings defaults{"unused_settings.xml"};
    ParameterSettings::setInstanceForTesting(&defaults);
    auto drill = std::make_unique<DrillingTool>();
    constexpr float kHeadRadius = 1.0f / 51.2f / (2 * 0.95f * 0.06f);
    drill->setMeshes(sphereMesh(kHeadRadius), sphereMesh(0.5f * kHeadRadius, 6, 8), octahedron(0.1f),
                     sphereMesh(kHeadRadius));
    return drill;
}

// A slab of cortical bone: density 1, label 1, for z below surfaceZ (voxels), empty above.
inline void flatBone(VolumeData& volume, int n, int surfaceZ) {
    ASSERT_TRUE(volume.allocate(n, n, n));
    for (int z = 0; z < surfaceZ; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                volume.setLabelAt(x, y, z, 1);
                volume.setDensityAt(x, y, z, 1.0f);
            }
}

// Drilling input in Drill mode pointing along the view's axis, with the default settings.
inline StepInput drillingInput(const Matrix4& viewInverse, bool drillKey) {
    StepInput in;
    in.mode = 1;
    in.drillKey = drillKey;
    in.viewInverse = viewInverse;
    in.pointerValid = true;
    in.rayDirection = Vector3(0.0f, 0.0f, -1.0f);
    return in;
}

}  // namespace tsr::test
