// Reading the drill meshes from real scene files: the fatal start-up path, each missing or
// malformed mesh, and the settings observer of the process-wide tool.
#include "AseFixtures.h"
#include "DrillingFixtures.h"

#include "drilling/DrillingTool.h"
#include "settings/LoadResult.h"
#include "settings/Log.h"

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

class DrillMeshes : public DrillingEnvironment {
protected:
    void SetUp() override {
        DrillingEnvironment::SetUp();
        fs::remove_all(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        DrillingEnvironment::TearDown();
    }
    const std::string dir = "../Data/PolygonData/";
};

std::string logText() {
    std::ifstream in("logfile.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(DrillMeshes, MissingMeshesAreReportedToTheApplicationNotAnExit) {
    // the library does not end the process: the application refuses to start after stopping its threads.
    // In a child, so that this process's tool is still made by the next test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DrillingTool::instance();
            const LoadResult& loaded = DrillingTool::instanceResult();
            std::fprintf(stderr, "%s\n", loaded.message.c_str());
            std::exit(loaded ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "drill meshes");
}

TEST_F(DrillMeshes, EachRequiredMeshIsChecked) {
    struct Case {
        const char* name;
        const char* file;     // rewritten after the valid set is in place
        std::string text;     // empty: the file is removed
        const char* failure;  // empty: loads
        bool fluted = false;  // the fluted bur is there after loading
    };
    const Case cases[] = {
        {"no head file", "drilling_headII_highres.ASE", "", "Drilling_head_mesh could not be loaded!"},
        {"head without inner object", "drilling_headII_highres.ASE", aseOctahedronObject("outer", 1.0f),
         "Drilling_head_inner_mesh could not be loaded!"},
        {"face past the vertices is dropped", "drilling_headII_highres.ASE",
         aseOctahedronObject("outer", 1.0f, true) + aseOctahedronObject("inner", 0.5f), "", true},
        {"truncated head file", "drilling_headII_highres.ASE",
         aseOctahedronObject("outer", 1.0f).substr(0, 200), "Drilling_head_mesh could not be loaded!"},
        {"no handle file", "drilling_handle_2.ASE", "", "Drilling_handle_mesh could not be loaded!"},
        {"no fluted bur", "Bor_07.ASE", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDrillFiles(dir);
        if (c.text.empty()) {
            fs::remove(dir + c.file);
        } else {
            writeText(dir + c.file, c.text);
        }
        DrillMeshSet meshes;
        const LoadResult result = loadDrillMeshSet(meshes);
        const bool loaded = result.ok();
        EXPECT_EQ(loaded, std::string(c.failure).empty());
        EXPECT_EQ(result.message, c.failure);
        EXPECT_EQ(meshes.flutedBur.empty(), !c.fluted);
        EXPECT_EQ(meshes.outerHead.cornerPositions.size(), loaded ? 8u * 9u : 0u);
    }
}

TEST_F(DrillMeshes, ProcessWideToolLoadsItsMeshesAndObservesTheSettings) {
    writeDrillFiles(dir);
    DrillingTool& tool = DrillingTool::instance();
    EXPECT_EQ(tool.outerSamples.size(), 6u);
    EXPECT_EQ(tool.innerSamples.size(), 6u);
    EXPECT_FALSE(tool.flutedBurMesh.empty());
    ASSERT_EQ(settings->observers.size(), 1u);
    settings->notifyObservers();
    Log::instance().out.flush();
    const std::string log = logText();
    EXPECT_NE(log.find("number of verts: 6\nnumber of verts: 6\nnumber of verts in handle: 6"),
              std::string::npos);
    EXPECT_NE(log.find(" hej callback fra Drilling tool"), std::string::npos);
}

}  // namespace
}  // namespace tsr::test
