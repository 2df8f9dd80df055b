// Ten minutes of drilling and undoing in the real program; the resident memory must stay flat.
#include "Simulator.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace tsr::e2e {
namespace {

using namespace std::chrono_literals;

// Runs the built program through rounds of drilling and undoing for ten minutes and samples its
// resident memory about once a minute, between rounds. The user's settings file is read before the
// start and written back after the program has exited. The loop also ends early if the program
// dies, which the check after it turns into a failure showing the program's error output.
TEST(Soak, DrillAndUndoForTenMinutesKeepsMemoryFlat) {
    ASSERT_TRUE(QFileInfo("tessaroc").isExecutable()) << "build the program first";
    ASSERT_TRUE(QFile::exists("../Data/voxel_data.vdf")) << "generate the data set first";
    const std::string settings = readFile("../Settings/default_settings.xml");

    Simulator sim;
    ASSERT_TRUE(sim.start(90s)) << sim.standardError().toStdString();
    Simulator::sleep(5s);
    sim.focus();
    sim.startSurgeryWithSharpBur();

    std::vector<long> rss;
    const auto start = std::chrono::steady_clock::now();
    auto nextSample = start + 1min;
    while (std::chrono::steady_clock::now() - start < 10min && sim.running()) {
        sim.drill(8s);
        sim.key("u");
        Simulator::sleep(1s);
        if (std::chrono::steady_clock::now() >= nextSample) {
            rss.push_back(residentKb(sim.pid()));
            std::printf("minute %zu: resident %ld kB\n", rss.size(), rss.back());
            std::fflush(stdout);
            nextSample += 1min;
        }
    }
    ASSERT_TRUE(sim.running()) << sim.standardError().toStdString();
    sim.key("Escape");
    EXPECT_EQ(sim.waitForExit(60s), 0);
    std::ofstream("../Settings/default_settings.xml", std::ios::binary) << settings;

    // An assertion rather than an expectation, as front() on an empty vector is undefined.
    ASSERT_GE(rss.size(), 5u);
    // after the first minute (caches, driver pools) nothing may keep growing
    const long baseline = rss.front();
    // Each sample is compared with the first, not with its neighbour, so slow growth adds up until
    // it passes 32 MB.
    for (std::size_t i = 1; i < rss.size(); ++i)
        EXPECT_LT(rss[i] - baseline, 32 * 1024) << "minute " << i + 1;
}

}  // namespace
}  // namespace tsr::e2e
