/*
 * Checks a log that writes two files and also feeds a gated channel. Text streamed into the object
 * that line() or shaderLine() returns reaches its file when the statement ends, so the tests read
 * the files back while the Log still lives. The gated channel goes through write() to the textView
 * callback instead, and a message passes when its module is enabled and its level reaches the
 * minimum. The last test runs the fatal exit in a child process and reads what the child logged.
 */
#include "settings/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tsr {
namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> result;
    for (std::string l; std::getline(in, l);) result.push_back(l);
    return result;
}

TEST(Log, FilesStartEmptyAndLinesArriveAtOnce) {
    // The temporary stream closes at the semicolon, so the old text is on disk before Log opens
    // the file. Without it, a log that appends would pass the size checks too.
    std::ofstream("logfile.txt") << "left over from a previous run\n";
    Log log;
    EXPECT_TRUE(std::filesystem::exists("logfile.txt"));
    EXPECT_TRUE(std::filesystem::exists("shader_log.txt"));
    EXPECT_EQ(std::filesystem::file_size("logfile.txt"), 0u);
    EXPECT_EQ(std::filesystem::file_size("shader_log.txt"), 0u);

    log.line() << "value " << 42 << ' ' << 1.5;
    log.shaderLine() << "listing";
    // flushed when the line ends, without closing the log
    EXPECT_EQ(lines("logfile.txt"), std::vector<std::string>{"value 42 1.5"});
    EXPECT_EQ(lines("shader_log.txt"), std::vector<std::string>{"listing"});
}

TEST(Log, LinesFromTwoThreadsStayWhole) {
    Log log("threads.txt", "threads_shader.txt");
    const int perThread = 3000;
    const std::string payload(200, '#');
    auto writer = [&](char name) {
        for (int i = 0; i < perThread; ++i)
            log.line() << "thread " << name << ' ' << i << ' ' << payload << " end";
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const auto all = lines("threads.txt");
    ASSERT_EQ(all.size(), 2u * perThread);
    int next[2] = {0, 0};
    for (const std::string& l : all) {
        ASSERT_GE(l.size(), 9u);
        // In "thread a 0 ..." the name stands at index 7, which the size check above makes valid
        // to read; 'a' gives 0 and 'b' gives 1.
        const int t = l[7] - 'a';
        ASSERT_TRUE(t == 0 || t == 1) << l;
        // Comparing with the thread's own counter shows more than whole lines: it also fails if a
        // thread's lines are lost, doubled or out of order.
        ASSERT_EQ(l,
                  "thread " + std::string(1, l[7]) + ' ' + std::to_string(next[t]) + ' ' + payload + " end");
        ++next[t];
    }
}

TEST(Log, GatedChannel) {
    Log log("gated.txt", "gated_shader.txt");
    std::vector<std::string> view;
    log.write("dropped: no view", ModuleFbo, 5);
    log.textView = [&](const std::string& p) { view.push_back(p); };

    log.write("off", ModuleFbo, 5);
    EXPECT_TRUE(view.empty());
    log.setModuleEnabled(true, ModuleFbo);
    log.write("shown", ModuleFbo, 5);
    log.write(std::string("text"), ModuleFbo, 5);
    log.write(17, ModuleFbo, 5);
    log.write("other channel", ModuleGui, 5);
    log.minimumLevel = 6;
    log.write("below the minimum", ModuleFbo, 5);
    // The minimum is still 6 here, yet "Fbo: log disabled" is expected in the view. It goes back
    // to 0 before the next message, so that one can be stopped by the module switch alone.
    log.setModuleEnabled(false, ModuleFbo);
    log.minimumLevel = 0;
    log.write("off again", ModuleFbo, 5);
    log.setModuleEnabled(true, 9);
    log.write("unknown", 5, 5);  // every index from 5 on is the unknown module's channel
    EXPECT_EQ(view, (std::vector<std::string>{"Fbo: log enabled", "shown", "text", "17", "Fbo: log disabled",
                                              "Unknown module: log enabled", "unknown"}));
    EXPECT_EQ(std::filesystem::file_size("gated.txt"), 0u) << "the gated channel never goes to the file";

    const std::pair<int, const char*> names[] = {{0, "Shader:"},
                                                 {1, "Fbo:"},
                                                 {2, "Gui:"},
                                                 {3, "Interaction:"},
                                                 {4, "VolumeData:"},
                                                 {5, "Unknown module:"},
                                                 {6, "Unknown module:"},
                                                 {-1, "Unknown module:"}};
    for (const auto& [module, name] : names) EXPECT_STREQ(Log::moduleName(module), name);
}

TEST(Log, UnopenableFileSwallowsLines) {
    Log log("../NoSuchDirectory/log.txt", "../NoSuchDirectory/shader.txt");
    log.line() << "lost";
    log.shaderLine() << "lost";
    SUCCEED();
}

TEST(LogDeathTest, FatalErrorLogsPrintsAndExitsWithOne) {
    // This style starts the test program afresh for the child, which runs this test from its top
    // and so opens fatal.txt itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Log log("fatal.txt", "fatal_shader.txt");
    Log::setInstanceForTesting(&log);
    EXPECT_EXIT(fatalError("Could not do it: reason", "cannot do it"), testing::ExitedWithCode(1),
                "^tessaroc: cannot do it\n$");
    Log::setInstanceForTesting(nullptr);
    EXPECT_EQ(lines("fatal.txt"), std::vector<std::string>{"Could not do it: reason"});
}

}  // namespace
}  // namespace tsr
