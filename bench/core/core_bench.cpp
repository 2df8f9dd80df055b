// Drilling and volume-store figures on one core: carve, removeBone per tick by bur size,
// undo of one second of drilling, and reading a 256 x 256 x 512 label and bone file pair.
#include "drilling/BoneRemoval.h"
#include "drilling/DrillingTool.h"
#include "settings/FrameTimer.h"
#include "settings/ParameterSettings.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tsr;

constexpr int kDimX = 256, kDimY = 256, kDimZ = 512;
constexpr double kTick = 0.005;         // the 5 ms update timer
constexpr float kHeadRadius = 0.1713f;  // the data set's head radius in model units

// Process-wide stand-ins so that nothing reads the settings file.
struct Environment {
    Environment() {
        settings.use_gold_drill = true;
        settings.gold_drill_strength = 1.0;
        settings.gauss_weight_gold = 0.33;
        settings.warning_level = 65;
        settings.speed_reduction_factor = 0.9f;
        settings.selectBur(3);
        ParameterSettings::setInstanceForTesting(&settings);
        timer.dt = kTick;
        FrameTimer::setInstanceForTesting(&timer);
    }
    ParameterSettings settings{"unused_settings.xml"};
    FrameTimer timer;
};

Environment& environment() {
    static Environment env;
    return env;
}

// A full-size store of solid bone (full undo ring), shared by the benchmarks.
VolumeData& boneVolume() {
    static std::unique_ptr<VolumeData> volume = [] {
        environment();
        auto v = std::make_unique<VolumeData>();
        v->allocate(kDimX, kDimY, kDimZ);
        for (int z = 0; z < kDimZ; ++z)
            for (int y = 0; y < kDimY; ++y)
                for (int x = 0; x < kDimX; ++x) v->setLabelAt(x, y, z, 1);
        // Touch every page of the undo ring once: steady-state figures, not first-use page faults.
        for (int i = 0; i < v->voxelUndoRing.capacity(); ++i) v->voxelUndoRing.push(VoxelRecord{});
        v->voxelUndoRing.clear();
        return v;
    }();
    return *volume;
}

void refill(VolumeData& v) {
    std::fill(v.density(), v.density() + v.voxelCount(), 1.0f);
}

// Sphere of rings x segments quads, standing in when the data set's meshes are absent; its
// radius is the data set's head radius (bur 0 is 1 mm, bur 7 is 7 mm across).
DrillMesh sphere(int rings, int segments, float radius) {
    DrillMesh mesh;
    mesh.vertices.push_back({0, radius, 0});
    for (int r = 1; r < rings; ++r) {
        const float theta = 3.14159265f * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            const float phi = 6.28318531f * static_cast<float>(s) / static_cast<float>(segments);
            mesh.vertices.push_back(radius * Vector3(std::sin(theta) * std::cos(phi), std::cos(theta),
                                                     std::sin(theta) * std::sin(phi)));
        }
    }
    mesh.vertices.push_back({0, -radius, 0});
    const int last = static_cast<int>(mesh.vertices.size()) - 1;
    auto ring = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) {
        mesh.faces.push_back({0, ring(1, s + 1), ring(1, s)});
        mesh.faces.push_back({last, ring(rings - 1, s), ring(rings - 1, s + 1)});
        for (int r = 1; r + 1 < rings; ++r) {
            mesh.faces.push_back({ring(r, s), ring(r, s + 1), ring(r + 1, s)});
            mesh.faces.push_back({ring(r, s + 1), ring(r + 1, s + 1), ring(r + 1, s)});
        }
    }
    mesh.finalise();
    return mesh;
}

// The drill with the data set's meshes when they exist, else spheres of similar vertex counts.
DrillingTool& drill(std::string* source) {
    static std::string meshSource;
    static std::unique_ptr<DrillingTool> tool = [] {
        environment();
        auto t = std::make_unique<DrillingTool>();
        DrillMeshSet meshes;
        if (loadDrillMeshSet(meshes)) {
            meshSource = "data set meshes";
        } else {
            meshes.outerHead = sphere(32, 32, kHeadRadius);
            meshes.innerHead = sphere(16, 16, kHeadRadius);
            meshes.handle = sphere(8, 8, 1.0f);
            meshSource = "generated spheres";
        }
        t->setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
                     std::move(meshes.flutedBur));
        t->setVolume(&boneVolume());
        t->drilling = true;
        return t;
    }();
    if (source)
        *source = meshSource + ", " + std::to_string(tool->outerSamples.size()) + "+" +
                  std::to_string(tool->innerSamples.size()) + " sample points";
    return *tool;
}

// Moves the drill along a path through the interior so that each tick meets fresh bone.
void stepAlongPath(DrillingTool& tool, long tick) {
    const float t = static_cast<float>(tick);
    tool.position = Vector3(0.5f + 0.15f * std::sin(0.0031f * t), 0.5f + 0.15f * std::cos(0.0023f * t),
                            0.5f + 0.2f * std::sin(0.0017f * t));
    tool.updatePose(Matrix4::identity());
}

void BM_CarveOverBone(benchmark::State& state) {
    VolumeData& v = boneVolume();
    refill(v);
    v.mixWeight = 0.33f;
    long i = 0;
    int recorded = 0;
    for (auto _ : state) {
        // Walk a lattice of points 3 voxels apart so that every carve meets bone.
        const float x = static_cast<float>(8 + (i % 80) * 3) / kDimX;
        const float y = static_cast<float>(8 + (i / 80 % 80) * 3) / kDimY;
        const float z = static_cast<float>(8 + (i / 6400 % 160) * 3) / kDimZ;
        recorded += carve(v, Vector3(x, y, z), 0.01f);
        ++i;
    }
    state.counters["records_per_call"] =
        benchmark::Counter(static_cast<double>(recorded) / static_cast<double>(i));
}
BENCHMARK(BM_CarveOverBone);

void BM_RemoveBonePerTick(benchmark::State& state) {
    std::string source;
    DrillingTool& tool = drill(&source);
    environment().settings.selectBur(static_cast<int>(state.range(0)));
    VolumeData& v = boneVolume();
    refill(v);
    long tick = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stepAlongPath(tool, tick++);
        state.ResumeTiming();
        tool.removeBone(1.0);
    }
    state.SetLabel(source);
}
BENCHMARK(BM_RemoveBonePerTick)->Arg(0)->Arg(3)->Arg(7)->Unit(benchmark::kMicrosecond);

void BM_UndoOneSecondOfDrilling(benchmark::State& state) {
    DrillingTool& tool = drill(nullptr);
    environment().settings.selectBur(3);
    VolumeData& v = boneVolume();
    long tick = 0;
    double restored = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        refill(v);
        // 201 ticks of 5 ms pass one second and close a batch.
        const int before = v.batchRing.count();
        while (v.batchRing.count() == before) stepAlongPath(tool, tick++), tool.removeBone(1.0);
        const int ringBefore = v.voxelUndoRing.count();
        state.ResumeTiming();
        undoLastBatch(v);
        state.PauseTiming();
        restored += ringBefore - v.voxelUndoRing.count();
        state.ResumeTiming();
    }
    state.counters["records"] = benchmark::Counter(restored / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UndoOneSecondOfDrilling)->Unit(benchmark::kMillisecond)->Iterations(10);

// The label and bone pair of the run tree, or a generated pair in a temporary directory.
std::string volumePairDirectory() {
    if (std::filesystem::exists("../Data/test_info.vdf") && std::filesystem::exists("../Data/voxel_data.vdf"))
        return "../Data";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tessaroc-bench-core";
    std::filesystem::create_directories(dir);
    std::vector<std::uint8_t> voxels(static_cast<std::size_t>(kDimX) * kDimY * kDimZ);
    for (std::size_t i = 0; i < voxels.size(); ++i)
        voxels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    writeVolumeFile((dir / "voxel_data.vdf").string(), kDimX, kDimY, kDimZ, voxels);
    for (auto& b : voxels) b &= 15;
    writeVolumeFile((dir / "test_info.vdf").string(), kDimX, kDimY, kDimZ, voxels);
    return dir.string();
}

void BM_VolumeManagerCpuLoad(benchmark::State& state) {
    environment();
    const std::string dir = volumePairDirectory();
    VolumeManager manager;
    VolumeData& store = *manager.volumeData();
    for (auto _ : state) {
        const bool ok = store.loadVolumeInfo(dir + "/test_info.vdf").ok() &&
                        store.loadBoneData(dir + "/voxel_data.vdf").ok();
        if (!ok) {
            state.SkipWithError("volume pair could not be read");
            break;
        }
    }
    state.SetLabel(dir == "../Data" ? "run tree data set" : "generated pair");
}
BENCHMARK(BM_VolumeManagerCpuLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
