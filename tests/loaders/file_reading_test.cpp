/*
 * Checks that the file readers accept a regular file within a size limit and turn away FIFOs,
 * directories and devices with a message naming the path. Each read of a special file runs under
 * returnsPromptly, so a reader that blocks fails the test.
 */
#include "loaders/AseScene.h"
#include "loaders/FileReading.h"
#include "loaders/ObjReader.h"
#include "loaders/dds/DdsTexture.h"

#include "LoaderTestUtil.h"
#include "loaders/SpecialFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace tsr {
namespace {

TEST(FileReading, ReadsARegularFileAndRefusesEverythingElseWithoutBlocking) {
    test::writeWholeFile("plain.txt", "twelve bytes");
    std::string text, error;
    // The limit is inclusive: 12 bytes pass with a limit of 12. With 11 the read fails and empties
    // the text left from this call.
    ASSERT_TRUE(readWholeFile("plain.txt", text, 12, &error)) << error;
    EXPECT_EQ(text, "twelve bytes");

    EXPECT_FALSE(readWholeFile("plain.txt", text, 11, &error));
    EXPECT_EQ(error, "plain.txt is 12 bytes, more than the 11 accepted");
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(readWholeFile("no_such.txt", text, 100, &error));
    EXPECT_EQ(error, "cannot open no_such.txt: No such file or directory");

    const std::vector<test::SpecialFile> special = test::specialFiles("reading");
    // Matched by index to what specialFiles returns, so both must keep the same order.
    const char* kinds[] = {"a FIFO", "a directory", "a character device"};
    for (std::size_t i = 0; i < special.size(); ++i) {
        const std::string& path = special[i].path;
        // Starts as true so that the false expected below can only come from the call.
        bool read = true;
        // Opening a FIFO for reading normally waits for a writer, so a plain open would hang here.
        EXPECT_TRUE(
            test::returnsPromptly([&] { read = readWholeFile(path, text, kMiB, &error); }, special[0].path))
            << special[i].kind;
        EXPECT_FALSE(read) << special[i].kind;
        EXPECT_EQ(error, path + " is " + kinds[i] + ", not a regular file");
        ReadOnlyFile file;
        EXPECT_FALSE(file.open(path, kMiB)) << special[i].kind;
        EXPECT_FALSE(file.isOpen());
    }
}

TEST(FileReading, MeshAndImageReadersRefuseSpecialFilesNamingThem) {
    for (const test::SpecialFile& f : test::specialFiles("readers")) {
        const std::string fifo = "readers.fifo";
        ObjReader obj;
        AseScene ase;
        DdsTexture dds;
        std::unique_ptr<ObjMesh> mesh;
        LoadResult objRead, aseRead, ddsRead;
        ::testing::internal::CaptureStdout();
        const bool prompt = test::returnsPromptly(
            [&] {
                // All three readers run within one time limit, and each must refuse by itself.
                objRead = obj.read_obj_file(f.path, mesh);
                aseRead = ase.load(f.path);
                ddsRead = dds.load(f.path);
            },
            fifo);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(prompt) << f.kind;
        EXPECT_FALSE(objRead || aseRead || ddsRead) << f.kind;
        EXPECT_EQ(mesh, nullptr) << f.kind;
        for (const LoadResult& read : {objRead, aseRead, ddsRead})
            EXPECT_NE(read.message.find(f.path + " is "), std::string::npos)
                << f.kind << ": " << read.message;
    }
}

}  // namespace
}  // namespace tsr
