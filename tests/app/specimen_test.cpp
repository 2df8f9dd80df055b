// Specimens in the program: which folders are whole specimens, which are offered, and a session of another
// specimen refused.
#include <GL/glew.h>

#include "app/SpecimenChoice.h"
#include "scans/SpecimenInfo.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace tsr;

namespace {

// A specimen of n x n x n voxels named `name` in `dir` (without specimen.json when name is empty).
void makeSpecimen(const std::string& dir, const std::string& name, int n = 8) {
    // Clears what an earlier, perhaps aborted, run left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // One byte per voxel: 512 for the default n of 8.
    const std::vector<std::uint8_t> bytes(static_cast<size_t>(n * n * n), 1);
    for (const char* f : {"test_info.vdf", "voxel_data.vdf", "bone_flip.vdf", "test.vdf"})
        ASSERT_TRUE(writeVolumeFile(dir + "/" + f, n, n, n, bytes));
    if (name.empty()) return;
    scans::SpecimenInfo info;
    info.name = name;
    // Must equal the size of the volumes, or checkSpecimenFolder() reports that the grid differs.
    info.grid.nx = info.grid.ny = info.grid.nz = n;
    std::ofstream(dir + "/specimen.json") << scans::specimenJson(info);
}

// The volume manager is shared by the whole process, so the default folder is put back even when a
// failed ASSERT leaves the test early.
struct SpecimenDirGuard {
    ~SpecimenDirGuard() { VolumeManager::instance().setSpecimenDir(kDefaultSpecimenDir); }
};

}  // namespace

TEST(Specimens, AFolderIsWholeOnlyWithEveryVolumeOfOneSize) {
    makeSpecimen("../Specimens/good", "Good");
    // An empty string means the folder is whole; otherwise the text gives the reason.
    EXPECT_EQ(checkSpecimenFolder("../Specimens/good"), "");
    EXPECT_NE(checkSpecimenFolder("../Specimens/none"), "");

    makeSpecimen("../Specimens/missing", "Missing");
    fs::remove("../Specimens/missing/voxel_data.vdf");
    EXPECT_NE(checkSpecimenFolder("../Specimens/missing").find("voxel_data.vdf"), std::string::npos);

    makeSpecimen("../Specimens/sizes", "Sizes");
    // 64 bytes fit 4 x 4 x 4, so this file is consistent in itself and only disagrees with the
    // 8-voxel volumes beside it.
    ASSERT_TRUE(
        writeVolumeFile("../Specimens/sizes/bone_flip.vdf", 4, 4, 4, std::vector<std::uint8_t>(64, 1)));
    EXPECT_NE(checkSpecimenFolder("../Specimens/sizes").find("size differs"), std::string::npos);

    makeSpecimen("../Specimens/grid", "Grid");
    makeSpecimen("../Specimens/other", "Other", 4);
    // The volumes still agree with each other; only the description, taken from a 4-voxel
    // specimen, does not fit them.
    fs::copy_file("../Specimens/other/specimen.json", "../Specimens/grid/specimen.json",
                  fs::copy_options::overwrite_existing);
    EXPECT_NE(checkSpecimenFolder("../Specimens/grid").find("grid differs"), std::string::npos);

    // The volumes are those that passed above, so the refusal can only come from the new
    // specimen.json.
    std::ofstream("../Specimens/good/specimen.json") << "{\"side\": \"up\"}";
    EXPECT_NE(checkSpecimenFolder("../Specimens/good"), "");
    for (const char* d : {"good", "missing", "sizes", "grid", "other"})
        fs::remove_all(std::string("../Specimens/") + d);
}

TEST(Specimens, TheListHoldsThePhantomAndWholeLookingFolders) {
    fs::remove_all("../Specimens");
    makeSpecimen("../Specimens/b-second", "Second");
    makeSpecimen("../Specimens/a-first", "");
    makeSpecimen("../Specimens/.c-importing.partial", "Partial");
    fs::create_directories("../Specimens/empty");
    // The phantom's folder comes first, then the others by name although b-second was made first.
    // A folder without specimen.json is still listed; the dot folder is left out despite its full
    // set of volumes, and so is the empty one.
    const std::vector<std::string> want{"../Data", "../Specimens/a-first", "../Specimens/b-second"};
    EXPECT_EQ(listSpecimens(), want);
    fs::remove_all("../Specimens");
}

TEST(Specimens, ASessionOfAnotherSpecimenIsRefused) {
    SpecimenDirGuard guard;
    EXPECT_EQ(recordingSpecimenName(), "");  // the phantom, as recordings of format 1
    makeSpecimen("../Specimens/left7", "Left 7");
    VolumeManager::instance().setSpecimenDir("../Specimens/left7");
    EXPECT_EQ(currentSpecimenName(), "Left 7");
    EXPECT_EQ(recordingSpecimenName(), "Left 7");

    const std::string session = "../Sessions/specimen_test.vd";
    // The specimen's name is kept in a file of its own beside the session; one left from an
    // earlier run would spoil the next check.
    fs::remove(sessionSpecimenPath(session));
    EXPECT_TRUE(sessionSpecimenRefusal(session).isEmpty());  // an older session names none
    std::string error;
    ASSERT_TRUE(writeSessionSpecimen(session, &error)) << error;
    EXPECT_TRUE(sessionSpecimenRefusal(session).isEmpty());

    // The session still names Left 7 while the phantom is now loaded, so the refusal must name
    // both.
    VolumeManager::instance().setSpecimenDir(kDefaultSpecimenDir);
    const QString refusal = sessionSpecimenRefusal(session);
    EXPECT_TRUE(refusal.contains("Left 7")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Generated phantom")) << refusal.toStdString();
    fs::remove(sessionSpecimenPath(session));
    fs::remove_all("../Specimens");
}
