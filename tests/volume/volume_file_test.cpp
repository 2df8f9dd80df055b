// Volume files, conversions, the density field and the GL-free parts of the volume store.
#include "volume/DensityField.h"
#include "volume/SegmentType.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"
#include "volume/VolumeManager.h"

#include "VolumeTestFiles.h"
#include "loaders/SpecialFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>

namespace tsr {
namespace {

using test::CapturedLog;
using test::readBytes;
using test::writeRawVolume;
using test::writeVolume;

// Undo ring capacity for the test stores; the default constructor makes room for 10,000,000
// records, which these tests don't need.
constexpr int kSmallRing = 1024;

// Each axis has its own factor, so swapped axes change the value: one step in x adds 7, in y 13,
// in z 29. Sums above 255 wrap, which the cast makes well defined.
std::uint8_t pattern(int x, int y, int z) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + z * 29);
}

TEST(VolumeConversion, ByteConstantAndRoundTripOfEveryByte) {
    // Compares the bits, not the decimal value, so even the neighbouring float is rejected. Saved
    // densities are multiples of this step.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kByteToValue), 0x3B808081u);
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(byteToValue(byte), static_cast<float>(b) * 0.003921569f);
        EXPECT_EQ(byteToValueTable()[static_cast<std::size_t>(b)], byteToValue(byte));
        // The conversion back truncates, so a product that lands just below a whole number would
        // return the next lower byte. That is why all 256 values are tried.
        EXPECT_EQ(valueToByte(byteToValue(byte)), byte) << b;
    }
}

TEST(VolumeConversion, ValueToByteTruncatesAndSaturates) {
    struct Case {
        float value;
        int byte;
    };
    // Values are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so 127, and 0.0039 gives
    // 0.99 and so 0. Taking 0.003 from step 100 leaves about 99.2, which is still 99.
    const Case cases[] = {
        {1.0f, 255},
        {0.5f, 127},
        {0.0039f, 0},                      // below 1/255
        {byteToValue(100) - 0.0001f, 99},  // a drilled value goes to the next lower step
        {byteToValue(100) - 0.003f, 99},
        {0.0f, 0},
        {-0.2f, 0},              // never wraps to high bytes
        {256.0f / 255.0f, 255},  // would be byte 0 in the low 8 bits
        {7.5f, 255},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(valueToByte(c.value), c.byte) << c.value;
}

// The product must fit a signed 32-bit integer: 2147483647 voxels pass, while 2048 * 1024 * 1024 =
// 2147483648 is one too many. Refusal is signalled by -1.
TEST(VolumeConversion, CheckedVoxelCountRefusesNonPositiveAndOverflow) {
    EXPECT_EQ(checkedVoxelCount(256, 256, 512), 33554432);
    EXPECT_EQ(checkedVoxelCount(1, 1, 1), 1);
    EXPECT_EQ(checkedVoxelCount(0, 5, 5), -1);
    EXPECT_EQ(checkedVoxelCount(5, -1, 5), -1);
    EXPECT_EQ(checkedVoxelCount(65536, 65536, 1), -1);
    EXPECT_EQ(checkedVoxelCount(2048, 1024, 1024), -1);
    EXPECT_EQ(checkedVoxelCount(2147483647, 1, 1), 2147483647);
}

TEST(SegmentCatalogue, IdsNamesAndKeys) {
    // An entry's position in the catalogue must equal its id, so inserting or reordering entries
    // breaks this loop.
    for (int id = 0; id < kSegmentCount; ++id) EXPECT_EQ(segmentId(kSegmentCatalogue[id].type), id);
    EXPECT_EQ(segmentNameText(4), "FACIALIS Segment");
    EXPECT_EQ(segmentNameText(12), "TRIGENIMUS Segment");
    EXPECT_EQ(segmentNameText(14), "INNER EAR Segment");
    // Ids on either side of the catalogue, 16 and -1, give an empty text.
    EXPECT_EQ(segmentNameText(16), "");
    EXPECT_EQ(segmentNameText(-1), "");
    // The settings key and the mask word of id 7 are spelled differently, and both are pinned as
    // they stand, so they can't be used for one another.
    EXPECT_EQ(segmentInfo(7)->settingsKey, "mallues");
    EXPECT_EQ(segmentInfo(7)->maskWord, "malleus");
    EXPECT_EQ(segmentInfo(14)->settingsKey, "pls");
    EXPECT_FALSE(segmentInfo(1)->hasEnableKey);
    EXPECT_EQ(segmentInfo(15)->settingsKey, "");
    EXPECT_EQ(segmentMaskPath("dura"), "../Data/flip_dura_seg_256_256_512.vdf");
    EXPECT_TRUE(isDrillableSegment(1));
    EXPECT_FALSE(isWarningSegment(1));
    EXPECT_TRUE(isWarningSegment(2));
    EXPECT_TRUE(isHideableSegment(14));
    EXPECT_FALSE(isHideableSegment(6));
}

// Every way a header can lie, each refused by every reader without changing what was loaded.
struct BadFile {
    // Also used as the file name, the log name and the generated test's name, so it must be unique
    // and hold only letters, digits and underscores.
    const char* name;
    std::int32_t x, y, z, payloadLength;
    // The number of bytes really written after the header, independent of the length the header
    // claims.
    std::size_t payloadBytes;
};

// Two rows have headers that agree with themselves: payload_exceeds_file claims 4 * 4 * 4 = 64
// bytes but holds 10, and huge_payload claims 2^30 but holds none. Only a comparison with the real
// amount of data can refuse them.
const BadFile kBadFiles[] = {
    {"zero_dim", 0, 4, 4, 0, 0},
    {"negative_dim", -4, 4, 4, 64, 64},
    {"overflowing_product", 65536, 65536, 2, 0, 64},
    {"wrapping_product", 65536, 65536, 1, 0, 64},  // 2^32 wraps to 0 in 32 bits
    {"payload_shorter_than_dims", 4, 4, 4, 63, 63},
    {"payload_longer_than_dims", 4, 4, 4, 65, 65},
    {"payload_exceeds_file", 4, 4, 4, 64, 10},
    {"negative_payload", 4, 4, 4, -1, 64},
    {"huge_payload", 1024, 1024, 1024, 1 << 30, 0},
};

class VolumeHeaderRefusal : public ::testing::TestWithParam<BadFile> {};

TEST_P(VolumeHeaderRefusal, EveryReaderRefusesAndKeepsItsState) {
    const BadFile& bad = GetParam();
    const std::string path = std::string(bad.name) + ".vdf";
    writeRawVolume(path, bad.x, bad.y, bad.z, bad.payloadLength,
                   std::vector<std::uint8_t>(bad.payloadBytes, 9));
    CapturedLog log(bad.name);

    // The field starts with eight voxels and is expected to be empty after a refused load. The
    // store further down behaves differently: it keeps its earlier labels and density.
    DensityField field(2, 2, 2);
    const VolumeResult fieldResult = field.loadUncompressedFileFormat(path);
    EXPECT_EQ(fieldResult.error, VolumeError::BadHeader) << fieldResult.message;
    EXPECT_TRUE(field.empty());

    writeVolume("good_labels.vdf", 3, 3, 3, [](int, int, int) { return 2; });
    writeVolume("good_bone.vdf", 3, 3, 3, [](int, int, int) { return 255; });
    VolumeData store(kSmallRing);
    ASSERT_TRUE(store.loadVolumeInfo("good_labels.vdf"));
    ASSERT_TRUE(store.loadBoneData("good_bone.vdf"));

    // The bad files are filled with 9, the good ones with 2 and 255, so any byte copied before the
    // refusal would show in the checks that follow.
    EXPECT_EQ(store.loadVolumeInfo(path).error, VolumeError::BadHeader);
    EXPECT_EQ(store.loadBoneData(path).error, VolumeError::BadHeader);
    EXPECT_EQ(store.dimX(), 3);
    EXPECT_EQ(store.voxelCount(), 27);
    EXPECT_EQ(store.labelAt(1, 1, 1), 2);
    EXPECT_EQ(store.densityAt(2, 2, 2), byteToValue(255));
    EXPECT_TRUE(log.contains(path));

    // the in-memory parser the fuzzer drives agrees
    VolumeFileData parsed;
    const std::vector<std::uint8_t> bytes = readBytes(path);
    EXPECT_EQ(parseVolumeFile(bytes, parsed, HeaderCheck::Dimensions).error, VolumeError::BadHeader);
    // The result must stay without a payload pointer, so a caller can't pick up data from a
    // refused buffer.
    EXPECT_EQ(parsed.payload, nullptr);
}

// Runs the test once per table row under the prefix Files/. The plain test below shares the suite
// name without that prefix, so a test filter has to match both forms.
INSTANTIATE_TEST_SUITE_P(Files, VolumeHeaderRefusal, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeHeaderRefusal, FilesShorterThanTheHeaderOrMissing) {
    CapturedLog log("short_files");
    // Seven bytes, where the header takes five 32-bit integers, 20 bytes. The cut falls inside the
    // second integer.
    test::writeBytes("header_only_part.vdf", {4, 0, 0, 0, 4, 0, 0});
    DensityField field;
    EXPECT_EQ(field.loadUncompressedFileFormat("header_only_part.vdf").error, VolumeError::BadHeader);
    test::writeBytes("empty.vdf", {});
    EXPECT_EQ(field.loadUncompressedFileFormat("empty.vdf").error, VolumeError::BadHeader);
    EXPECT_EQ(field.loadUncompressedFileFormat("no_such_file.vdf").error, VolumeError::NotFound);
    EXPECT_EQ(field.loadUncompressedFileFormat(".").error, VolumeError::NotFound);  // a directory
    EXPECT_TRUE(log.contains("Error in loading segment :no_such_file.vdf"));

    VolumeData store(kSmallRing);
    EXPECT_EQ(store.loadVolumeInfo("no_such_file.vdf").error, VolumeError::NotFound);
    EXPECT_EQ(store.loadBoneData("no_such_file.vdf").error, VolumeError::NotFound);
    EXPECT_TRUE(log.contains("File not found !! no_such_file.vdf in loadVolumeInfo"));
    EXPECT_TRUE(log.contains("File not found !! no_such_file.vdf in loadBoneData"));
}

TEST(VolumeStoreFiles, LabelsUnscaledDensityConvertedAndLogged) {
    CapturedLog log("store_load");
    // Each voxel's label is its x coordinate, so the label at x = 4 must be segment 4, the
    // facialis.
    writeVolume("labels.vdf", 5, 4, 3, [](int x, int, int) { return static_cast<std::uint8_t>(x); });
    writeVolume("bone.vdf", 5, 4, 3, pattern);
    VolumeData store(kSmallRing);
    ASSERT_TRUE(store.loadVolumeInfo("labels.vdf"));
    ASSERT_TRUE(store.loadBoneData("bone.vdf"));
    EXPECT_EQ(store.dimX(), 5);
    EXPECT_EQ(store.dimY(), 4);
    EXPECT_EQ(store.dimZ(), 3);
    EXPECT_EQ(store.voxelCount(), 60);
    EXPECT_EQ(store.labelAt(4, 1, 2), static_cast<int>(SegmentType::Facialis));
    // The pattern gives 3 * 7 + 2 * 13 + 1 * 29 = 76 here, so the expected density is 76 steps of
    // 1/255.
    EXPECT_EQ(store.densityAt(3, 2, 1), byteToValue(pattern(3, 2, 1)));
    // Each probe lies just outside one axis and must read as zero. In the file's x-first order,
    // (5, 0, 0) would land on index 5, a real voxel of the next row, so checking the flat index
    // alone is not enough.
    EXPECT_EQ(store.labelAt(5, 0, 0), 0);
    EXPECT_EQ(store.densityAt(0, -1, 0), 0.0f);
    EXPECT_EQ(store.densityAt(0, 0, 3), 0.0f);
    const std::string text = log.text();
    for (const char* line :
         {"Info file read\n", "dim x read: 5 dim y read:4 dim z read:3\n", "total size: 60\n",
          "Bone data file read\n", "data_size: 60\n", "\nBone data loaded:\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

TEST(VolumeStoreFiles, BoneDataOfOtherSizeIsRefusedAndDensityKept) {
    CapturedLog log("mismatch");
    writeVolume("labels.vdf", 4, 4, 4, [](int, int, int) { return 1; });
    writeVolume("bone.vdf", 4, 4, 4, [](int, int, int) { return 200; });
    writeVolume("bone_short_z.vdf", 4, 4, 3, [](int, int, int) { return 10; });
    VolumeData store(kSmallRing);
    // The labels set the store's dimensions, so they have to be loaded first. Density loaded
    // before them is refused as a size mismatch and nothing is allocated.
    const VolumeResult noLabels = store.loadBoneData("bone.vdf");
    EXPECT_EQ(noLabels.error, VolumeError::SizeMismatch);
    EXPECT_EQ(store.density(), nullptr);
    ASSERT_TRUE(store.loadVolumeInfo("labels.vdf"));
    ASSERT_TRUE(store.loadBoneData("bone.vdf"));
    // The file is consistent in itself, but its 48 voxels don't match the store's 64. The density
    // of 200 loaded before must survive.
    const VolumeResult mismatch = store.loadBoneData("bone_short_z.vdf");
    EXPECT_EQ(mismatch.error, VolumeError::SizeMismatch);
    EXPECT_NE(mismatch.message.find("4 x 4 x 3"), std::string::npos) << mismatch.message;
    EXPECT_EQ(store.densityAt(1, 1, 1), byteToValue(200));
    EXPECT_TRUE(log.contains("Error in loading bone data size mismatch!"));
}

TEST(VolumeStoreFiles, LabelVolumeReleasesWhatWasLoadedBefore) {
    CapturedLog log("release_order");
    writeVolume("labels_a.vdf", 4, 4, 4, [](int, int, int) { return 1; });
    writeVolume("labels_b.vdf", 2, 3, 4, [](int, int, int) { return 3; });
    writeVolume("bone.vdf", 4, 4, 4, [](int, int, int) { return 100; });
    VolumeData store(kSmallRing);
    ASSERT_TRUE(store.loadVolumeInfo("labels_a.vdf"));
    ASSERT_TRUE(store.loadBoneData("bone.vdf"));
    // Makes the box non-empty, so the check after the second label load shows that the load resets
    // it. A box kept from the old volume could reach outside the new 2 x 3 x 4 one.
    store.growBox(1, 1, 1);
    ASSERT_TRUE(store.loadVolumeInfo("labels_b.vdf"));
    EXPECT_EQ(store.density(), nullptr);
    EXPECT_TRUE(store.boxEmpty());
    EXPECT_EQ(store.voxelCount(), 24);
    EXPECT_EQ(store.labelAt(1, 2, 3), 3);
}

class SessionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeVolume("labels.vdf", 6, 5, 4, [](int, int, int) { return 1; });
        writeVolume("bone.vdf", 6, 5, 4, pattern);
        ASSERT_TRUE(store.loadVolumeInfo("labels.vdf"));
        ASSERT_TRUE(store.loadBoneData("bone.vdf"));
    }
    // Returns a copy of the whole density array, so later changes to the store don't alter a
    // snapshot already taken.
    std::vector<float> densities() const { return {store.density(), store.density() + store.voxelCount()}; }

    // Declared before the store so that it is constructed first and destroyed last; the store can
    // then log into it for its whole lifetime.
    CapturedLog log{"session"};
    VolumeData store{kSmallRing};
};

TEST_F(SessionFiles, SaveAndLoadRoundTripTruncatesDrilledValues) {
    // The pattern at (1, 1, 1) is 49. Taking 0.001 off leaves about 48.7 steps, which the save
    // cuts to 48, so the voxel comes back one step lower.
    store.setDensityAt(1, 1, 1, byteToValue(pattern(1, 1, 1)) - 0.001f);  // drilled a little
    store.setDensityAt(2, 2, 2, 0.0f);
    const std::vector<float> saved = densities();
    ASSERT_TRUE(store.saveData("round_trip.vd"));

    const std::vector<std::uint8_t> file = readBytes("round_trip.vd");
    ASSERT_EQ(file.size(), 20u + 120u);
    const std::vector<std::uint8_t> header(file.begin(), file.begin() + 20);
    // Five little-endian integers: the dimensions 6, 5 and 4, a 1, and the payload length 6 * 5 *
    // 4 = 120.
    EXPECT_EQ(header,
              (std::vector<std::uint8_t>{6, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 120, 0, 0, 0}));

    // Overwrites every voxel with a value that lies between two byte steps (63.75), so a voxel the
    // load skipped can't pass for a restored one.
    for (int i = 0; i < store.voxelCount(); ++i) store.density()[i] = 0.25f;
    ASSERT_TRUE(store.loadData("round_trip.vd"));
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const std::size_t i = store.indexOf(x, y, z);
                EXPECT_EQ(store.density()[i], byteToValue(valueToByte(saved[i]))) << x << y << z;
            }
    EXPECT_EQ(store.densityAt(1, 1, 1), byteToValue(pattern(1, 1, 1) - 1));
    EXPECT_EQ(store.densityAt(3, 3, 3), byteToValue(pattern(3, 3, 3)));
}

TEST_F(SessionFiles, HeaderDimensionsAreIgnoredButShortPayloadIsRefused) {
    // other dimensions, enough bytes: read over the store's dimensions
    std::vector<std::uint8_t> payload(130);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
    // The header describes 10 * 13 * 1 = 130 voxels, more than the 120 the store needs. The load
    // takes the first 120 bytes in the store's own order and leaves its dimensions alone.
    writeRawVolume("other_dims.vd", 10, 13, 1, 130, payload);
    ASSERT_TRUE(store.loadData("other_dims.vd"));
    EXPECT_EQ(store.densityAt(5, 4, 3), byteToValue(static_cast<std::uint8_t>(store.indexOf(5, 4, 3))));

    const std::vector<float> before = densities();
    struct Case {
        const char* name;
        std::int32_t payloadLength;
        std::size_t bytes;
        VolumeError error;
    };
    // The cases cover a payload one byte short of 120, a claim of 120 with only 100 present, a
    // negative length, and a file that is never written.
    const Case cases[] = {
        {"short_payload.vd", 119, 119, VolumeError::BadHeader},
        {"payload_beyond_file.vd", 120, 100, VolumeError::BadHeader},
        {"negative_payload.vd", -5, 120, VolumeError::BadHeader},
        {"missing.vd", 0, 0, VolumeError::NotFound},
    };
    for (const Case& c : cases) {
        if (c.error != VolumeError::NotFound) {
            writeRawVolume(c.name, 6, 5, 4, c.payloadLength, std::vector<std::uint8_t>(c.bytes, 0));
        }
        EXPECT_EQ(store.loadData(c.name).error, c.error) << c.name;
        // Compares every voxel after each case, so a load that fails halfway through the copy
        // would be caught.
        EXPECT_EQ(densities(), before) << c.name;
    }
    EXPECT_TRUE(log.contains("Error in loading segment :missing.vd"));
    EXPECT_TRUE(log.contains("short_payload.vd"));
}

TEST_F(SessionFiles, SpecialFilesAreRefusedAtOnceNamingWhatTheyAre) {
    // File > Open on a FIFO must not freeze the program, nor an endless device read forever
    const std::vector<float> before = densities();
    for (const test::SpecialFile& f : test::specialFiles("session")) {
        VolumeResult session, volume;
        VolumeFileData file;
        EXPECT_TRUE(test::returnsPromptly(
            [&] {
                session = store.loadData(f.path);
                volume = readVolumeFile(f.path, file, HeaderCheck::Dimensions);
            },
            "session.fifo"))
            << f.kind;
        for (const VolumeResult& r : {session, volume}) {
            // A FIFO or device counts as not found, not as a bad header, because it has to be
            // refused before any byte is read from it.
            EXPECT_EQ(r.error, VolumeError::NotFound) << f.kind;
            EXPECT_NE(r.message.find(f.path + " is "), std::string::npos) << r.message;
            EXPECT_NE(r.message.find("not a regular file"), std::string::npos) << r.message;
        }
        EXPECT_EQ(densities(), before) << f.kind;
    }
}

TEST(SessionFilesWithoutVolume, LoadAndSaveNeedAVolume) {
    CapturedLog log("no_volume");
    // The file itself is valid, 2 * 2 * 2 = 8 bytes, so the refusal can only come from the store
    // having no volume.
    writeRawVolume("any.vd", 2, 2, 2, 8, std::vector<std::uint8_t>(8, 1));
    VolumeData store(kSmallRing);
    EXPECT_EQ(store.loadData("any.vd").error, VolumeError::NoVolume);
    EXPECT_EQ(store.saveData("out.vd").error, VolumeError::NoVolume);
    // The save must be refused before it creates its output, otherwise an empty session file would
    // remain.
    EXPECT_FALSE(std::filesystem::exists("out.vd"));
}

// A failing save keeps the previous session file: a read-only directory (not for root) and a
// full disk (file size limit, which binds root as well).
TEST_F(SessionFiles, FailedSaveKeepsThePreviousFile) {
    std::filesystem::create_directories("sessions_ro");
    ASSERT_TRUE(store.saveData("sessions_ro/kept.vd"));
    const std::vector<std::uint8_t> old = readBytes("sessions_ro/kept.vd");
    store.setDensityAt(0, 0, 0, 0.0f);

    // Root ignores permission bits, so for root the save would succeed and this part is skipped.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod("sessions_ro", 0555), 0);
        const VolumeResult result = store.saveData("sessions_ro/kept.vd");
        // Restored before the checks, because the later save and the clean-up of the directory
        // need write access again.
        chmod("sessions_ro", 0755);
        EXPECT_EQ(result.error, VolumeError::WriteFailed);
        EXPECT_EQ(readBytes("sessions_ro/kept.vd"), old);
    }

    // grow the store so the new file exceeds a limit the old one fits in
    writeVolume("labels_big.vdf", 64, 64, 4, [](int, int, int) { return 1; });
    writeVolume("bone_big.vdf", 64, 64, 4, pattern);
    ASSERT_TRUE(store.loadVolumeInfo("labels_big.vdf"));
    ASSERT_TRUE(store.loadBoneData("bone_big.vdf"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of this signal ends the process. With it ignored, a write past the limit
    // fails with EFBIG instead, which the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The new file needs 20 + 64 * 64 * 4 = 16404 bytes, well over the limit, while the old one
    // has 140. Only the soft limit is lowered, so the process may raise it again without
    // privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const VolumeResult result = store.saveData("sessions_ro/kept.vd");
    // The limit applies to every file the process writes, including the log and test output, so it
    // is lifted before the checks run.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(result.error, VolumeError::WriteFailed);
    // the system's reason reaches the message (a full disk is named the same way)
    EXPECT_NE(result.message.find(std::strerror(EFBIG)), std::string::npos) << result.message;
    EXPECT_EQ(readBytes("sessions_ro/kept.vd"), old);
    EXPECT_TRUE(log.contains("Error in saving session :sessions_ro/kept.vd"));
    // The directory must hold the old session and nothing else, so a failed save also has to
    // remove whatever it had written beside it.
    for (const auto& entry : std::filesystem::directory_iterator("sessions_ro")) {
        EXPECT_EQ(entry.path().filename(), "kept.vd") << "temporary file left behind";
    }
}

TEST(DensityFieldFile, WriteThenReadGivesTheWrittenBytes) {
    CapturedLog log("field_file");
    DensityField field(3, 2, 2);
    const float values[] = {1.0f,  0.5f,  0.0039f, 0.0f, byteToValue(77), byteToValue(77) - 0.0002f, 0.999f,
                            0.25f, 0.75f, 0.1f,    0.9f, 0.004f};
    // Worked out by hand from the values above, cutting after scaling by 255: 0.999 gives 254.7
    // and so 254, 0.1 gives 25.5 and so 25, and 77 steps less 0.0002 gives 76.
    const int bytes[] = {255, 127, 0, 0, 77, 76, 254, 63, 191, 25, 229, 1};
    std::copy(std::begin(values), std::end(values), field.values().begin());
    field.setSegmentId(static_cast<int>(SegmentType::Dura));
    ASSERT_TRUE(field.writeFile("field.vdf"));

    DensityField back;
    ASSERT_TRUE(back.loadUncompressedFileFormat("field.vdf"));
    ASSERT_EQ(back.voxelCount(), 12u);
    EXPECT_EQ(back.dimX(), 3);
    EXPECT_EQ(back.dimY(), 2);
    EXPECT_EQ(back.dimZ(), 2);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(back.values()[i], byteToValue(bytes[i])) << i;
    // The layout has x running fastest, then y, then z: 1 + 1 * 3 + 1 * 3 * 2 = 10.
    EXPECT_EQ(back.valueAt(1, 1, 1), back.values()[10]);
    EXPECT_EQ(back.valueAt(3, 0, 0), 0.0f);

    // a failed write into a missing directory is reported and leaves nothing
    const VolumeResult failed = field.writeFile("no_dir/field.vdf");
    EXPECT_EQ(failed.error, VolumeError::WriteFailed);
    EXPECT_TRUE(log.contains("no_dir/field.vdf"));
    // A field without voxels can't be written; it is reported with the same error as a failed
    // write.
    EXPECT_EQ(DensityField().writeFile("empty_field.vdf").error, VolumeError::WriteFailed);
}

TEST(DensityFieldPreparation, SetAlphaFromSegmentAndMergeMax) {
    CapturedLog log("preparation");
    DensityField base(3, 2, 1), mask(3, 2, 1);
    const float baseValues[] = {0.2f, 0.8f, 0.0f, 0.5f, 0.4f, 0.1f};
    // Chosen around the threshold: 0.011 is just above and replaces, 0.01 and 0.005 do not. The
    // second value, 0.3 against a base of 0.8, tells the two operations apart, since replacing
    // lowers the voxel and merging keeps it.
    const float maskValues[] = {0.6f, 0.3f, 0.011f, 0.0f, 0.01f, 0.005f};
    std::copy(std::begin(baseValues), std::end(baseValues), base.values().begin());
    std::copy(std::begin(maskValues), std::end(maskValues), mask.values().begin());

    DensityField alpha(3, 2, 1);
    std::copy(std::begin(baseValues), std::end(baseValues), alpha.values().begin());
    ASSERT_TRUE(alpha.setAlphaFromSegment(mask));  // every mask value above 0.01 replaces the value
    EXPECT_EQ(std::vector<float>(alpha.values().begin(), alpha.values().end()),
              (std::vector<float>{0.6f, 0.3f, 0.011f, 0.5f, 0.4f, 0.1f}));

    ASSERT_TRUE(base.mergeMax(mask));
    EXPECT_EQ(std::vector<float>(base.values().begin(), base.values().end()),
              (std::vector<float>{0.6f, 0.8f, 0.011f, 0.5f, 0.4f, 0.1f}));

    DensityField other(2, 1, 2);
    // Larger than the 0.6 in the base, so a merge that started before comparing dimensions would
    // raise the first voxel.
    other.values()[0] = 1.0f;
    EXPECT_FALSE(base.mergeMax(other));
    EXPECT_FALSE(base.setAlphaFromSegment(other));
    EXPECT_EQ(base.values()[0], 0.6f);
    EXPECT_TRUE(log.contains("setAlphaFromSegment dimension not matching"));

    base.clear();
    EXPECT_EQ(base.valueAt(1, 1, 0), 0.0f);
    base.resize(3, 3, 3);
    EXPECT_EQ(base.voxelCount(), 27u);
    base.resize(0, 3, 3);
    EXPECT_TRUE(base.empty());
}

TEST(VolumeStoreBox, GrowClampAndExtent) {
    CapturedLog log("box");
    VolumeData store(kSmallRing);
    ASSERT_TRUE(store.allocate(16, 16, 16));
    // An empty box reports zero extent, although its stored minimum lies above its end.
    EXPECT_EQ(store.boxExtent(), (Int3{0, 0, 0}));
    // Each point is clamped to the volume and then widens both corners: the minimum takes the
    // smaller coordinate, the exclusive end the larger. Here x goes from -3, clamped to 0, up to
    // 2.
    store.growBox(-3, 5, 5);
    store.growBox(2, 6, 6);
    EXPECT_EQ(store.boxMin(), (Int3{0, 5, 5}));
    EXPECT_EQ(store.boxEnd(), (Int3{2, 6, 6}));
    EXPECT_EQ(store.boxExtent(), (Int3{2, 1, 1}));

    // the exclusive end reaches the dimension, so the last plane can be covered
    store.growBox(300, 20, 16);
    EXPECT_EQ(store.boxEnd(), (Int3{16, 16, 16}));
    EXPECT_EQ(store.boxExtent(), (Int3{16, 11, 11}));

    // without a texture an oversized box is emptied, a small one waits
    store.commit();
    EXPECT_TRUE(store.boxEmpty());
    store.growBox(4, 4, 4);
    store.growBox(8, 8, 8);  // a carve block: extent 4
    store.commit();
    EXPECT_FALSE(store.boxEmpty());
    EXPECT_EQ(store.boxExtent(), (Int3{4, 4, 4}));
    store.growBox(12, 5, 5);  // extent 8: still not above the threshold
    store.commit();
    EXPECT_FALSE(store.boxEmpty());
    // The x extent becomes 13 - 4 = 9, one above the largest extent that is left waiting, so the
    // commit empties the box.
    store.growBox(13, 5, 5);
    store.commit();
    EXPECT_TRUE(store.boxEmpty());
    // The empty state puts the minimum high and the end at zero, so the first point grown below
    // 1000 replaces both.
    EXPECT_EQ(store.boxMin(), (Int3{1000, 1000, 1000}));
    EXPECT_EQ(store.boxEnd(), (Int3{0, 0, 0}));
}

TEST(VolumeStoreRings, PushPopWrapAndOverwriteOldest) {
    StackRing<int> ring(3);
    // The top of an empty ring rests on the last slot, capacity minus one, not on zero.
    EXPECT_EQ(ring.top(), 2);
    EXPECT_EQ(ring.pop(), 0);  // empty: zero entry, nothing changes
    EXPECT_EQ(ring.top(), 2);
    // Five pushes into three slots keep 3, 4 and 5. The count stops at the capacity, and the pops
    // return the newest first.
    for (int v = 1; v <= 5; ++v) ring.push(v);  // 1 and 2 are overwritten
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(ring.pop(), 5);
    EXPECT_EQ(ring.pop(), 4);
    EXPECT_EQ(ring.pop(), 3);
    EXPECT_EQ(ring.pop(), 0);
    EXPECT_EQ(ring.count(), 0);

    VolumeData store(kSmallRing);
    EXPECT_EQ(store.voxelUndoRing.capacity(), kSmallRing);
    EXPECT_EQ(store.voxelUndoRing.top(), kSmallRing - 1);
    EXPECT_EQ(store.batchRing.capacity(), 256);
    EXPECT_EQ(store.batchRing.top(), 255);
    store.voxelUndoRing.push({1, 2, 3, 0.5f});
    const VoxelRecord r = store.voxelUndoRing.pop();
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.z, 3);
    EXPECT_EQ(r.density, 0.5f);
    // The ring is empty again after one pop, so this one yields a zeroed record, not the earlier
    // density of 0.5.
    EXPECT_EQ(store.voxelUndoRing.pop().density, 0.0f);
    EXPECT_EQ(store.mixWeight, 0.33f);
}

TEST(VolumeStoreRings, FullSizeStoreAndGaussianWeights) {
    CapturedLog log("weights");
    VolumeData store;
    EXPECT_EQ(store.voxelUndoRing.capacity(), 10'000'000);
    EXPECT_EQ(store.voxelUndoRing.top(), 9'999'999);
    // The centre weight 1 / (2 * pi * 1.5), with 2 * pi written to the same limited precision as
    // in the store; more digits would fail the comparison below.
    const double centre = 1.0 / (6.2831853 * 1.5);
    EXPECT_DOUBLE_EQ(store.gaussWeights[2][2], centre);
    // Two rows from the centre the squared distance is 4, and the divisor 2.25 is 1.5 squared.
    EXPECT_DOUBLE_EQ(store.gaussWeights[0][2], centre * std::exp(-4.0 / 2.25));
    EXPECT_DOUBLE_EQ(store.gaussWeights[3][1], store.gaussWeights[1][3]);
    const std::string text = log.text();
    // Counts over the whole log, so any further line logged while a store is constructed would
    // break this test.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(std::count(text.begin(), text.end(), ','), 16);
}

TEST(VolumeManagerStartup, MissingOrMismatchedVolumesFailNamingTheFile) {
    CapturedLog log("startup");
    // Clears files left by an earlier run, since the first load is expected to find nothing.
    std::filesystem::remove_all("startup_data");
    std::filesystem::create_directories("startup_data");
    VolumeManager manager;
    const VolumeResult missing = manager.loadVolumesFrom("startup_data");
    EXPECT_EQ(missing.error, VolumeError::NotFound);
    EXPECT_TRUE(log.contains("File not found !! startup_data/test_info.vdf in loadVolumeInfo"));

    writeVolume("startup_data/test_info.vdf", 4, 4, 4, [](int, int, int) { return 1; });
    EXPECT_EQ(manager.loadVolumesFrom("startup_data").error, VolumeError::NotFound);
    EXPECT_TRUE(log.contains("File not found !! startup_data/voxel_data.vdf in loadBoneData"));
    // 4 * 5 * 4 = 80 voxels against the 64 of the labels, so both files now exist and only the
    // size check can fail.
    writeVolume("startup_data/voxel_data.vdf", 4, 5, 4, [](int, int, int) { return 1; });
    EXPECT_EQ(manager.loadVolumesFrom("startup_data").error, VolumeError::SizeMismatch);

    // the start-up path returns the failure to the application, which ends the program
    const VolumeResult startUp = VolumeManager().loadVolumes();
    EXPECT_FALSE(startUp);
    EXPECT_NE(startUp.message.find("test_info.vdf"), std::string::npos) << startUp.message;
}

}  // namespace
}  // namespace tsr
