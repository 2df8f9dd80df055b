#include "SettingsFixtures.h"

#include "settings/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

namespace tsr {
namespace {

using test::FileSizeLimit;
using test::readText;

void writeOld(const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "old";
}

size_t temporaries(const std::string& name) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(name + ".tmp", 0) == 0) ++n;
    return n;
}

TEST(AtomicFile, ReplacesTheFileAndKeepsItsMode) {
    writeOld("replace.txt");
    ::chmod("replace.txt", 0640);
    std::string error;
    ASSERT_TRUE(writeFileAtomically(
        "replace.txt", [](std::ostream& out) { return bool(out << "new\n"); }, &error))
        << error;
    EXPECT_EQ(readText("replace.txt"), "new\n");
    struct stat st;
    ASSERT_EQ(::stat("replace.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(temporaries("replace.txt"), 0u);

    std::vector<unsigned char> bytes(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131);
    ASSERT_TRUE(writeFileAtomically("binary.dat", bytes.data(), bytes.size(), &error)) << error;
    const std::string back = readText("binary.dat");
    ASSERT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
}

TEST(AtomicFile, FailuresKeepTheOldFile) {
    writeOld("keep.txt");
    std::string error;
    const auto halfThenFail = [](std::ostream& out) {
        out << "partial";
        return false;
    };
    EXPECT_FALSE(writeFileAtomically("keep.txt", halfThenFail, &error));
    EXPECT_FALSE(error.empty());

    const std::string big(64 * 1024, 'x');
    {
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(writeFileAtomically(
            "keep.txt", [&](std::ostream& out) { return bool(out << big); }, &error));
        EXPECT_FALSE(writeFileAtomically("keep.txt", big.data(), big.size(), &error));
    }
    EXPECT_EQ(readText("keep.txt"), "old");
    EXPECT_EQ(temporaries("keep.txt"), 0u);

    EXPECT_FALSE(writeFileAtomically("../NoSuchDirectory/x.txt", big.data(), 1, &error));
    EXPECT_NE(error.find("../NoSuchDirectory/x.txt"), std::string::npos) << error;
    EXPECT_FALSE(writeFileAtomically("../NoSuchDirectory/x.txt", halfThenFail, nullptr));  // no error wanted
}

TEST(AtomicFile, TemporariesOfEndedProcessesAreRemovedOnTheNextSave) {
    std::filesystem::create_directory("stale");
    const std::string dead = std::to_string(test::deadPid()), own = std::to_string(::getpid());
    struct Entry {
        std::string name;
        bool removedBySave;   // saving stale/target.vd
        bool removedBySweep;  // removeStaleTemporariesIn("stale") afterwards
    };
    const Entry entries[] = {
        {"target.vd.tmp." + dead + ".0", true, true},
        {"target.vd.tmp." + dead + ".17", true, true},
        {"target.vd.tmp." + own + ".3", false, false},  // this process may be writing it
        {"target.vd.tmp.1.2", false, false},            // a running process
        {"other.vd.tmp." + dead + ".0", false, true},   // another target
        {"target.vd.tmp." + dead + ".1.bak", false, false},
        {"target.vd.tmp.x" + dead + ".1", false, false},
        {"target.vd.tmp." + dead, false, false},
        {"target.vd.tmp." + dead + ".", false, false},
        {"target.vd.tmp.99999999999999999999999.1", false, false},
        {"target.vd", false, false},
    };
    for (const Entry& e : entries) writeOld("stale/" + e.name);
    std::filesystem::create_directory("stale/target.vd.tmp." + dead + ".5");  // never removed

    std::string error;
    ASSERT_TRUE(writeFileAtomically("stale/target.vd", "new", 3, &error)) << error;
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists("stale/" + e.name), !e.removedBySave) << e.name;
    EXPECT_EQ(readText("stale/target.vd"), "new");

    EXPECT_EQ(removeStaleTemporariesIn("stale"), 1u);
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists("stale/" + e.name), !e.removedBySweep) << e.name;
    EXPECT_TRUE(std::filesystem::is_directory("stale/target.vd.tmp." + dead + ".5"));

    // the stream writer sweeps too, and a name without a directory means the working directory
    writeOld("here.txt.tmp." + dead + ".4");
    ASSERT_TRUE(writeFileAtomically(
        "here.txt", [](std::ostream& out) { return bool(out << "x"); }, &error))
        << error;
    EXPECT_FALSE(std::filesystem::exists("here.txt.tmp." + dead + ".4"));
    EXPECT_EQ(removeStaleTemporaries("stale/"), 0u);
    EXPECT_EQ(removeStaleTemporariesIn("../NoSuchDirectory"), 0u);
    std::filesystem::remove_all("stale");
}

}  // namespace
}  // namespace tsr
