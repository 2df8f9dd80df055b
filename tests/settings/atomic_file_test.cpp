/*
 * Runs the atomic writer on real files and checks what the target and its folder hold after a save
 * succeeds, fails midway, meets a size limit or fills the disk. Both forms of the writer, a byte
 * block and a stream callback, go through these failures. A target starts out as "old", so an
 * untouched file can be told from a replaced one, and the folder is searched for leftover
 * temporaries. The last test plants temporaries of ended and running processes, then saves and
 * sweeps in that order, because each step removes a different set.
 */
#include "SettingsFixtures.h"

#include "settings/AtomicFile.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

namespace tsr {
namespace {

using test::FileSizeLimit;
using test::readText;

// The unnamed stream is destroyed at the end of the statement, so the text is in the file before
// the caller goes on.
void writeOld(const std::string& path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "old";
}

// rfind with position 0 matches at the start of the name only. It looks in the working directory,
// so it suits targets given without a folder.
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
    // 0640 is not what a new file gets under the common umask of 022 (0644), so a writer that
    // forgot to carry the mode over would be caught. The mask drops the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(temporaries("replace.txt"), 0u);

    // The odd 17 bytes keep the size off any block boundary, so a lost last piece would show. As
    // 131 is odd, the pattern runs through all 256 byte values, zero and line ends included.
    std::vector<unsigned char> bytes(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131);
    ASSERT_TRUE(writeFileAtomically("binary.dat", bytes.data(), bytes.size(), &error)) << error;
    const std::string back = readText("binary.dat");
    ASSERT_EQ(back.size(), bytes.size());
    // Compared as unsigned because char may be signed: byte 200 would otherwise read back as -56
    // and differ.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));
}

TEST(AtomicFile, FailuresKeepTheOldFile) {
    writeOld("keep.txt");
    std::string error;
    // The stream itself stays good here; the callback's false alone has to make the save fail and
    // discard the partial text.
    const auto halfThenFail = [](std::ostream& out) {
        out << "partial";
        return false;
    };
    EXPECT_FALSE(writeFileAtomically("keep.txt", halfThenFail, &error));
    EXPECT_FALSE(error.empty());

    const std::string big(64 * 1024, 'x');
    {
        // The limit applies to the whole process, so the block ends it before anything else is
        // written. 64 KiB against 1024 bytes makes both forms of the writer fail partway.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(writeFileAtomically(
            "keep.txt", [&](std::ostream& out) { return bool(out << big); }, &error));
        EXPECT_FALSE(writeFileAtomically("keep.txt", big.data(), big.size(), &error));
    }
    EXPECT_EQ(readText("keep.txt"), "old");
    EXPECT_EQ(temporaries("keep.txt"), 0u);

    // Just one byte, so the missing folder is the only thing that can fail, and the message has to
    // name the path the caller gave.
    EXPECT_FALSE(writeFileAtomically("../NoSuchDirectory/x.txt", big.data(), 1, &error));
    EXPECT_NE(error.find("../NoSuchDirectory/x.txt"), std::string::npos) << error;
    EXPECT_FALSE(writeFileAtomically("../NoSuchDirectory/x.txt", halfThenFail, nullptr));  // no error wanted
}

// A tiny tmpfs in a fresh folder, unmounted at the end; not mounted where the process may not mount.
class TinyFileSystem {
public:
    TinyFileSystem() {
        char folder[] = "/tmp/tsr_full_disk_XXXXXX";
        // mkdtemp fills in the X's in place, hence the writable array. On failure why_ keeps its
        // initial text as the reason to skip.
        if (!::mkdtemp(folder)) return;
        dir_ = folder;
        // Mounting needs privileges that many test runs lack; errno is turned into text at once,
        // before another call can change it.
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0)
            mounted_ = true;
        else
            why_ = std::strerror(errno);
    }
    ~TinyFileSystem() {
        // The unmount has to come first, since a mount point cannot be removed. Detaching works
        // even if something still holds the folder open.
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, why_ = "no temporary folder";
    bool mounted_ = false;
};

TEST(AtomicFile, AFullDiskIsNamedAndKeepsTheOldFile) {
    TinyFileSystem disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
    const std::string path = disk.dir() + "/session.vd";
    writeOld(path);
    const std::string big(256 * 1024, 'x');  // four times the file system
    struct Case {
        const char* name;
        std::function<bool(std::string*)> save;
    };
    const Case cases[] = {
        {"bytes", [&](std::string* e) { return writeFileAtomically(path, big.data(), big.size(), e); }},
        {"stream",
         [&](std::string* e) {
             return writeFileAtomically(
                 path, [&](std::ostream& out) { return bool(out << big); }, e);
         }},
    };
    // Both cases share one small disk, so the first must leave the old file and the free space as
    // they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(c.save(&error));
        EXPECT_NE(error.find("the disk is full"), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(readText(path), "old");
        size_t left = 0;
        // Adds 1 for each entry other than the target itself.
        for (const auto& e : std::filesystem::directory_iterator(disk.dir())) left += e.path() != path;
        EXPECT_EQ(left, 0u) << "a temporary stays on the full disk";
    }
    std::filesystem::remove(path);
}

TEST(AtomicFile, TemporariesOfEndedProcessesAreRemovedOnTheNextSave) {
    std::filesystem::create_directory("stale");
    // The child has ended and been reaped, so its pid names no running process, while this
    // process's own pid certainly does.
    const std::string dead = std::to_string(test::deadPid()), own = std::to_string(::getpid());
    struct Entry {
        std::string name;
        bool removedBySave;   // saving stale/target.vd
        bool removedBySweep;  // removeStaleTemporariesIn("stale") afterwards
    };
    // A removable name is target, .tmp., the pid of an ended process, a dot and a number, with
    // nothing after it. The later rows each break one part: a suffix, a letter before the pid, a
    // missing counter, an empty counter and a pid too large for an integer.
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
    // A save clears the stale temporaries of its own target only; those of other.vd must outlast
    // it.
    ASSERT_TRUE(writeFileAtomically("stale/target.vd", "new", 3, &error)) << error;
    for (const Entry& e : entries)
        EXPECT_EQ(std::filesystem::exists("stale/" + e.name), !e.removedBySave) << e.name;
    EXPECT_EQ(readText("stale/target.vd"), "new");

    // Three entries are marked for the sweep, but the save has already removed two, so only the
    // one of other.vd is left to count.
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
    // A path ending in a slash has no file name, so nothing in the folder counts as its temporary.
    // A missing folder likewise gives 0 rather than an exception.
    EXPECT_EQ(removeStaleTemporaries("stale/"), 0u);
    EXPECT_EQ(removeStaleTemporariesIn("../NoSuchDirectory"), 0u);
    std::filesystem::remove_all("stale");
}

}  // namespace
}  // namespace tsr
