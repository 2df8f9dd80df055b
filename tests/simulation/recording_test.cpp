// Recordings: what the writer stores, what the reader refuses, the autosave folder, and a replay that
// ends in the volume the live surgery left.
#include "drilling/DrillMesh.h"
#include "settings/ParameterSettings.h"
#include "simulation/Recording.h"
#include "simulation/Replay.h"
#include "simulation/SimulationFixtures.h"
#include "volume/VolumeData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <iterator>
#include <set>
#include <thread>

#include <sys/wait.h>

namespace tsr {
namespace {

namespace fs = std::filesystem;

// The data set name smallHeader stores and most readers here are given. A recording is refused
// when the two differ, so helpers and tests share this one constant.
constexpr const char* kDataset = "tessaroc-dataset 16";

// A header whose start volume holds together, which the reader checks. 4 x 3 x 2 gives 24 voxels.
// The run {2, 3} covers voxels 2 to 4 and {20, 1} covers voxel 20, so four bytes follow for the 3
// + 1 voxels. The exact entries sit at index 5 and at 23, the last valid index.
// ReaderRefusesDamage relies on these numbers when it moves the first run out of range.
RecordingHeader smallHeader() {
    RecordingHeader h;
    h.datasetVersion = kDataset;
    h.settings.sharpBur = false;
    h.settings.burIndex = 6;
    h.settings.hapticsScale = 0.25;
    h.settings.steering = Steering::Device;
    h.settingsText = "<parameter_settings>\n</parameter_settings>\n";
    h.startTime = 1'700'000'000;
    h.start.dimX = 4;
    h.start.dimY = 3;
    h.start.dimZ = 2;
    h.start.runs = {{2, 3}, {20, 1}};
    h.start.bytes = {7, 8, 9, 200};
    h.start.exact = {{5, 0.123f}, {23, -0.0f}};
    return h;
}

// Every field away from its default (a forgotten field would come back as the default).
StepInput everyField() {
    // A new StepInput field needs a line here with a value other than its default. Without one,
    // the round trip would still pass if the writer or reader dropped that field.
    StepInput in;
    in.mode = 1;
    in.toolMenuOpen = true;
    in.drillKey = true;
    in.toolActive = false;
    // Rotation times translation is not a symmetric matrix, so swapped rows and columns would show
    // up in the comparison.
    in.viewInverse = Matrix4::rotationX(0.3f) * Matrix4::translation(0.1f, 0.2f, -1.5f);
    in.pointerValid = true;
    in.rayDirection = Vector3(0.1f, -0.2f, -0.97f);
    in.buttons = 5;
    in.pressure = 0.4f;
    in.orientation = Matrix4::rotationZ(-0.6f);
    in.deviceValid = true;
    in.devicePosition = Vector3(0.3f, 0.4f, -1.2f);
    in.settings.sharpBur = false;
    in.settings.burIndex = 2;
    in.settings.burSize = 0.15f;
    in.settings.sharpStrength = 1.5;
    in.settings.diamondStrength = 0.5;
    in.settings.gaussWeightSharp = 0.1;
    in.settings.gaussWeightDiamond = 0.2;
    in.settings.speedReduction = 0.9f;
    in.settings.warningLevel = 12;
    in.settings.springForceFactor = 3.0f;
    in.settings.dampingFactor = 0.3f;
    in.settings.proxyPercentage = 25.0f;
    in.settings.forceLimit = 2.0f;
    in.settings.hapticsScale = 0.7;
    in.settings.pressureWeight = 2.0f;
    in.settings.drumValue = 0.1f;
    in.settings.malleusValue = 0.2f;
    in.settings.incusValue = 0.3f;
    in.settings.innerEarValue = 0.4f;
    in.settings.isoValue = 0.5f;
    in.settings.steering = Steering::Classic;
    in.wheelDelta = 240.0f;
    in.dragX = 3.0f;
    in.dragY = -4.0f;
    in.rightDragY = 5.0f;
    in.pointerMoveX = 6.0f;
    in.pointerMoveY = -7.0f;
    in.undo = true;
    in.bringBack = true;
    in.clearHistory = true;
    return in;
}

// Six records in a fixed order: header, start volume, steps 0, 1 and 4, and the end record holding
// step 9. ReaderRefusesDamage picks records by position and expects messages naming these steps,
// so a change here has to be carried over there.
std::vector<std::uint8_t> sampleRecording() {
    RecordingWriter w;
    w.begin(smallHeader());
    StepInput a;
    a.mode = 1;
    a.wheelDelta = 120.0f;
    w.add(0, a);
    // Drops the wheel movement, which belongs to step 0 alone. Step 1 is then stored for its
    // changed button, and step 2 equals step 1 once more.
    a.clearImpulses();
    a.buttons = 1;
    w.add(1, a);
    w.add(2, a);  // unchanged: not stored
    a.drillKey = true;
    w.add(4, a);
    return w.bytesUpTo(9);
}

// Feeds the writer a list of steps, each marked with whether it should cost a record, then
// compares the decoded records with the marked ones. The writer measures each input against the
// previous one with its impulses cleared, because that is what a replay would carry over by
// itself.
TEST(Recording, RoundTripKeepsEveryFieldAndStoresOnlyChanges) {
    RecordingWriter w;
    const RecordingHeader header = smallHeader();
    w.begin(header);

    const StepInput all = everyField();
    StepInput held = all;
    held.clearImpulses();
    StepInput moved = held;
    moved.rayDirection = Vector3(-0.0f, 0.0f, -1.0f);  // -0 equals 0 yet must come back as -0
    moved.dragX = 1.5f;
    StepInput nan = held;
    nan.pressure = std::numeric_limits<float>::quiet_NaN();

    // Four entries are marked as stored: steps 3, 9, 10 and 11. They become decoded records 0 to
    // 3, which is why the checks at the end look at index 1 for the negative zero and at index 3
    // for the NaN.
    const struct {
        std::uint64_t step;
        StepInput input;
        bool stored;
    } feed[] = {
        {0, StepInput(), false},                    // what a step without a record gets anyway
        {3, all, true},          {4, held, false},  // the impulses of step 3 are gone: nothing new
        {5, held, false},                           // a pause costs nothing
        {9, moved, true},        {10, held, true},  // the ray changed back
        {11, nan, true},         {12, nan, false},  // NaN != NaN, yet the same bits are the same input
    };
    std::vector<RecordedStep> expected;
    for (const auto& f : feed) {
        // add also succeeds for an input it does not store. Its result tells whether the step
        // index was accepted, not whether a record was written.
        ASSERT_TRUE(w.add(f.step, f.input));
        if (f.stored) expected.push_back({f.step, f.input});
    }
    EXPECT_FALSE(w.add(12, held)) << "an index that does not advance is refused";
    EXPECT_EQ(w.recordCount(), expected.size());

    Recording r;
    const RecordingResult read = readRecording(w.bytesUpTo(20), kDataset, r);
    // The copy ends at step 20, well past the last record at step 11. The end step therefore has
    // to come from the end record rather than from the last change.
    ASSERT_TRUE(read) << read.message;
    EXPECT_EQ(r.header, header);
    EXPECT_EQ(r.endStep, 20u);
    const std::vector<RecordedStep> steps = r.decodeSteps();
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].step, expected[i].step);
        // Pressure is compared by its bits because the record of step 11 holds a NaN, which is
        // unequal to itself. For the same reason the whole-input comparison below skips that
        // record.
        EXPECT_EQ(std::memcmp(&steps[i].input.pressure, &expected[i].input.pressure, sizeof(float)), 0);
        if (!std::isnan(expected[i].input.pressure)) {
            EXPECT_EQ(steps[i].input, expected[i].input) << "record " << i;
        }
    }
    // An ordinary comparison takes -0 and 0 as equal, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(steps[1].input.rayDirection.x()));
    EXPECT_TRUE(std::isnan(steps[3].input.pressure));
}

// The end step is exclusive: bytesUpTo(6) holds steps 0 to 5, and bytesUpTo(0) holds no steps but
// is still a complete recording with header, start volume and end record.
TEST(Recording, CopyWhileRecordingEndsAtTheGivenStep) {
    RecordingWriter w;
    EXPECT_TRUE(w.bytesUpTo(5).empty()) << "nothing before begin";
    w.begin(smallHeader());
    StepInput in;
    for (std::uint64_t s = 0; s < 10; ++s) {
        // The mode alternates between 0 and 1 so that each step differs from the one before. The
        // counts expected below include step 0, so mode 0 also has to differ from the mode of a
        // default StepInput.
        in.mode = static_cast<std::int32_t>(s % 2);
        w.add(s, in);
    }
    // a step count that lags the recorded steps: the later records are left out
    Recording r;
    ASSERT_TRUE(readRecording(w.bytesUpTo(6), kDataset, r));
    EXPECT_EQ(r.endStep, 6u);
    ASSERT_EQ(r.decodeSteps().size(), 6u);  // every step changed the mode: steps 0 to 5
    EXPECT_EQ(r.decodeSteps().back().step, 5u);
    ASSERT_TRUE(readRecording(w.bytesUpTo(10), kDataset, r));
    EXPECT_EQ(r.decodeSteps().size(), 10u);
    ASSERT_TRUE(readRecording(w.bytesUpTo(0), kDataset, r));
    EXPECT_EQ(r.decodeSteps().size(), 0u);
}

// One thread appends while this one keeps taking copies. Each copy must be readable and hold
// exactly the steps published before it was taken, even if the writer has moved on in the
// meantime.
TEST(Recording, CopiesTakenWhileTheSimulationThreadRecords) {
    RecordingWriter w;
    w.begin(smallHeader());
    std::atomic<std::uint64_t> done{0};
    constexpr std::uint64_t kSteps = 30000;  // about 2.6 MB: the records cross several storage chunks
    std::thread simulation([&] {
        StepInput in;
        for (std::uint64_t s = 0; s < kSteps; ++s) {
            // The offset is s + 1, not s, because a translation by zero at step 0 could equal the
            // default view and would then leave no record. With one record per step, the number of
            // records in a copy can be compared directly with its step count.
            in.viewInverse =
                Matrix4::translation(0.0f, 0.0f, static_cast<float>(s + 1));  // a record every step
            w.add(s, in);
            // Published only after add has returned, so a count read by the other thread never
            // includes a step whose record is still being written.
            done.store(s + 1);
        }
    });
    int copies = 0;
    // Failures are kept in a string and asserted after the join. An ASSERT inside the loop would
    // return from the test with the thread still joinable, and destroying such a std::thread
    // terminates the process.
    std::string fault;
    for (std::uint64_t seen = 0; seen < kSteps && fault.empty(); ++copies) {
        // The count is read before the copy is taken and passed on as its end step. Steps added
        // between the two calls lie at or beyond that end and have to be left out.
        seen = done.load();
        Recording r;
        const RecordingResult read = readRecording(w.bytesUpTo(seen), kDataset, r);
        if (!read)
            fault = read.message;
        else if (r.stepRecords != seen)
            fault = std::to_string(r.stepRecords) + " records up to step " + std::to_string(seen);
    }
    simulation.join();
    ASSERT_EQ(fault, "");
    // At least one copy must have been taken before the last step was published. A single copy
    // would mean the writer had already finished and nothing ran side by side.
    EXPECT_GT(copies, 1);
    Recording r;
    ASSERT_TRUE(readRecording(w.bytesUpTo(kSteps), kDataset, r));
    const std::vector<RecordedStep> steps = r.decodeSteps();
    ASSERT_EQ(steps.size(), kSteps);
    // Element (2, 3) is the z translation. The last step is 29999, so it holds 30000, which a
    // float represents exactly.
    EXPECT_EQ(steps.back().input.viewInverse(2, 3), static_cast<float>(kSteps));
}

// ---- refusals

struct RecordAt {
    // Where the record begins, counted from the start of the file. Its payload starts 12 bytes
    // later, after a 4-byte type and an 8-byte length.
    std::size_t offset;
    std::uint32_t type;
    std::uint64_t length;
};

// Finds the records by hopping from length to length, so that tests can damage a chosen field. The
// walk begins at 12, past the 8 bytes of magic and the 4-byte version. It expects an intact
// recording, since lengths are taken as they stand.
std::vector<RecordAt> recordsOf(const std::vector<std::uint8_t>& b) {
    std::vector<RecordAt> out;
    for (std::size_t at = 12; at + 12 <= b.size();) {
        RecordAt r{at, 0, 0};
        std::memcpy(&r.type, &b[at], 4);
        std::memcpy(&r.length, &b[at + 4], 8);
        out.push_back(r);
        at += 12 + r.length;
    }
    return out;
}

// Overwrites bytes in place without growing the vector, so at + sizeof(T) must lie within it.
// Callers name T explicitly because it decides how many bytes are replaced: a plain literal 3
// would be written as an int even where the field has 8 bytes.
template <class T>
void put(std::vector<std::uint8_t>& b, std::size_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

TEST(Recording, KeepsItsSpecimenAndReadsVersionOneFiles) {
    RecordingHeader h = smallHeader();
    h.specimen = "Left temporal bone 7";
    RecordingWriter w;
    w.begin(h);
    Recording back;
    ASSERT_TRUE(readRecording(w.bytesUpTo(1), kDataset, back));
    EXPECT_EQ(back.header.specimen, "Left temporal bone 7");

    // version 1: the same header without the specimen text (u32 length + bytes) at its end
    std::vector<std::uint8_t> old = sampleRecording();
    // A copy taken before the erase below, so the offset and length still describe the record as
    // it was.
    const RecordAt header = recordsOf(old).front();
    // One past the header's last payload byte: 12 bytes of record header plus the payload.
    // smallHeader sets no specimen, so that text consists of its 4-byte length alone, and erasing
    // four bytes removes it entirely.
    const std::size_t headerEnd = header.offset + 12 + header.length;
    old.erase(old.begin() + static_cast<std::ptrdiff_t>(headerEnd - 4),
              old.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    // Bytes 8 to 11 hold the version. The header record's own length must shrink by the same four
    // bytes, or the reader would take the start of the next record as part of the header.
    put<std::uint32_t>(old, 8, 1);
    put<std::uint64_t>(old, header.offset + 4, header.length - 4);
    ASSERT_TRUE(readRecording(old, kDataset, back));
    EXPECT_EQ(back.header.specimen, "");
    EXPECT_EQ(back.header.settingsText, smallHeader().settingsText);
}

// Each case damages one thing in a good recording and names the error and a piece of the message
// expected. Apart from the cut-off cases, the rest of the file stays intact, so the refusal can be
// put down to that one change.
TEST(Recording, ReaderRefusesDamage) {
    const std::vector<std::uint8_t> good = sampleRecording();
    const std::vector<RecordAt> recs = recordsOf(good);
    ASSERT_EQ(recs.size(), 6u);  // header, start, three steps, end
    // recs[2], the record of step 0, is passed over. step1 and step4 are named after the step they
    // hold, not after their position.
    const RecordAt &header = recs[0], &start = recs[1], &step1 = recs[3], &step4 = recs[4], &end = recs[5];
    using E = RecordingError;
    // Works on a fresh copy each time, so one case's damage does not reach the next.
    auto edit = [&](auto f) {
        std::vector<std::uint8_t> b = good;
        f(b);
        return b;
    };
    auto prefix = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + n); };

    // Offsets are record start + 12 for the payload, then the place inside it. In a step, the
    // index comes first and the mask of stored fields at + 8. In the start volume, the run count
    // is at + 12 and the first run's offset at + 16: moving it to 22 with length 3 reaches voxel
    // 24, one past the last. The length ~0ull - 5 would wrap if added to a position, so it must be
    // compared with the bytes left. A file cut inside the magic counts as truncated, an empty one
    // as no recording.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        E error;
        const char* says;
    } cases[] = {
        {"empty", {}, E::BadMagic, "not a surgery recording"},
        {"other file", edit([](auto& b) { b[0] = 'X'; }), E::BadMagic, "not a surgery recording"},
        {"inside the magic", prefix(5), E::Truncated, ""},
        {"inside the version", prefix(10), E::Truncated, ""},
        {"version 3", edit([](auto& b) { put<std::uint32_t>(b, 8, 3); }), E::BadVersion, "version 3"},
        {"version 0", edit([](auto& b) { put<std::uint32_t>(b, 8, 0); }), E::BadVersion, "version 0"},
        {"no records", prefix(12), E::Truncated, "before its start volume"},
        {"inside a record header", prefix(header.offset + 7), E::Truncated, "record header"},
        {"inside the header", prefix(header.offset + 20), E::Truncated, "claims"},
        {"inside a step", prefix(step1.offset + 15), E::Truncated, "claims"},
        {"end record cut off", prefix(end.offset), E::NoEnd, "no end record"},
        {"length past the file", edit([&](auto& b) { put<std::uint64_t>(b, start.offset + 4, 1u << 30); }),
         E::Truncated, "claims"},
        {"length that wraps", edit([&](auto& b) { put<std::uint64_t>(b, step1.offset + 4, ~0ull - 5); }),
         E::Truncated, "claims"},
        {"step record too short for its fields",
         edit([&](auto& b) { put<std::uint32_t>(b, step1.offset + 12 + 8, 0x1FFFu); }), E::BadRecord,
         "damaged"},
        {"unknown field bit", edit([&](auto& b) { put<std::uint32_t>(b, step1.offset + 12 + 8, 1u << 20); }),
         E::BadRecord, "damaged"},
        {"steps going back", edit([&](auto& b) { put<std::uint64_t>(b, step4.offset + 12, 0); }),
         E::StepOrder, "does not follow step 1"},
        {"end before the last step", edit([&](auto& b) { put<std::uint64_t>(b, end.offset + 12, 4); }),
         E::StepOrder, "end step 4"},
        {"unknown record type", edit([&](auto& b) { put<std::uint32_t>(b, step1.offset, 77); }), E::BadRecord,
         "unknown record type 77"},
        {"data after the end", edit([&](auto& b) { b.insert(b.end(), good.begin() + 12, good.end()); }),
         E::BadRecord, "follows the end"},
        {"start volume run past the volume",
         edit([&](auto& b) { put<std::uint32_t>(b, start.offset + 12 + 16, 22); }), E::BadRecord, "outside"},
        {"start volume with a huge run count",
         edit([&](auto& b) { put<std::uint32_t>(b, start.offset + 12 + 12, 0xFFFFFFFFu); }), E::BadRecord,
         "more runs"},
        {"steps before the start volume", edit([&](auto& b) { put<std::uint32_t>(b, start.offset, 3); }),
         E::BadRecord, "start volume does not follow"},
    };
    for (const auto& c : cases) {
        Recording r;
        // A marker value no case contains. Finding it unchanged afterwards shows that the reader
        // fills the result only once the whole file has been accepted.
        r.endStep = 12345;
        const RecordingResult result = readRecording(c.bytes, kDataset, r);
        EXPECT_EQ(result.error, c.error) << c.what << ": " << result.message;
        // An empty expected text is found in every message, so the two cases without one check the
        // error code alone.
        EXPECT_NE(result.message.find(c.says), std::string::npos) << c.what << ": " << result.message;
        EXPECT_EQ(r.endStep, 12345u) << c.what << ": a refused file leaves the recording alone";
    }

    // every cut of a good file is refused
    for (std::size_t n = 0; n < good.size(); ++n) {
        Recording r;
        EXPECT_FALSE(readRecording(prefix(n), kDataset, r)) << "cut at " << n;
    }
}

TEST(Recording, DataSetMustMatchUnlessAnyIsAccepted) {
    const std::vector<std::uint8_t> bytes = sampleRecording();
    Recording r;
    const RecordingResult other = readRecording(bytes, "tessaroc-dataset 17", r);
    EXPECT_EQ(other.error, RecordingError::DatasetMismatch);
    // The full sentence is compared, with the recording's data set first and the reader's second,
    // so swapped names would be noticed.
    EXPECT_EQ(other.message,
              "recording was made with data set \"tessaroc-dataset 16\", this is \"tessaroc-dataset 17\"");
    EXPECT_TRUE(readRecording(bytes, "", r));
}

TEST(Recording, FileReadAndMissingFile) {
    const std::string path = "recording_file_test.tsrrec";
    RecordingWriter w;
    w.begin(smallHeader());
    ASSERT_TRUE(w.writeTo(path, 3));
    Recording r;
    ASSERT_TRUE(readRecordingFile(path, kDataset, r));
    EXPECT_EQ(r.endStep, 3u);
    const RecordingResult missing = readRecordingFile("no_such.tsrrec", kDataset, r);
    EXPECT_EQ(missing.error, RecordingError::NotFound);
    EXPECT_NE(missing.message.find("no_such.tsrrec"), std::string::npos);
    // The folder does not exist and is not created. The call has to return false so that a caller
    // does not take the surgery as saved.
    EXPECT_FALSE(w.writeTo("no_such_dir/x.tsrrec", 3)) << "a failed write says so";
    fs::remove(path);
}

// The fuzz target's seeds are checked in; TSR_WRITE_RECORDING_SEEDS=1 writes them anew after a format change.
TEST(Recording, FuzzSeedsAreCurrentRecordings) {
    const fs::path dir = fs::path(TSR_SOURCE_DIR) / "fuzz/recording/corpus";
    if (std::getenv("TSR_WRITE_RECORDING_SEEDS")) {
        // One writer serves two seeds: it is written once before any step was added and again
        // after step 2, with end step 3 so that this step is included. The third seed is the
        // recording the damage test uses.
        RecordingWriter w;
        w.begin(smallHeader());
        ASSERT_TRUE(w.writeTo((dir / "no_steps.tsrrec").string(), 0));
        ASSERT_TRUE(w.add(2, everyField()));
        ASSERT_TRUE(w.writeTo((dir / "every_field.tsrrec").string(), 3));
        const std::vector<std::uint8_t> sample = sampleRecording();
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before the loop below reads it back.
        std::ofstream((dir / "three_steps.tsrrec").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(sample.data()), static_cast<std::streamsize>(sample.size()));
    }
    int seeds = 0;
    // Every file in the folder must be readable with the current format and data set name. A
    // deliberately damaged seed placed here would fail this test.
    for (const auto& e : fs::directory_iterator(dir)) {
        Recording r;
        const RecordingResult read = readRecordingFile(e.path().string(), kDataset, r);
        EXPECT_TRUE(read) << read.message;
        ++seeds;
    }
    // Guards against a folder with too few seeds, for which the loop above would pass without
    // having checked much.
    EXPECT_GE(seeds, 3);
}

// ---- start volume

TEST(Recording, StartVolumeIsTheDifferenceToTheDataSet) {
    VolumeData volume(64);
    ASSERT_TRUE(volume.allocate(16, 8, 4));
    std::vector<std::uint8_t> base(volume.voxelCount());
    // Neighbouring voxels get different bytes, so a byte applied one place off changes the result.
    // The values wrap at 256: voxel 100 gets 700 - 512 = 188.
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 7);
    std::string error;
    // A start volume without runs or exact values means the data set unchanged, so this fills the
    // density from base. The edits below then start from values that bytes can express.
    ASSERT_TRUE(applyStartVolume(StartVolume{16, 8, 4, {}, {}, {}}, base, volume, &error)) << error;

    StartVolume fresh;
    ASSERT_TRUE(makeStartVolume(volume, base, fresh, &error)) << error;
    EXPECT_TRUE(fresh.runs.empty() && fresh.bytes.empty() && fresh.exact.empty())
        << "a fresh start costs nothing";

    // The edits become four runs: voxels 3 to 6, then 100, 200 and 511. Voxels 4 and 5 are
    // unchanged but are bridged, which gives the first run its length of 4. Voxel 200 has a run
    // like the others and an exact entry as well, because its value lies halfway between two
    // bytes. Voxel 511 is the last of 16 x 8 x 4 = 512 and tests the upper end.
    float* d = volume.density();
    d[3] = byteToValue(1);
    d[6] = byteToValue(2);  // near the first change: one run
    d[100] = 0.0f;
    d[200] = 0.5f * (byteToValue(100) + byteToValue(101));  // no byte gives this: kept exactly
    d[511] = byteToValue(255);
    StartVolume start;
    ASSERT_TRUE(makeStartVolume(volume, base, start, &error)) << error;
    EXPECT_EQ(start.runs.size(), 4u);
    EXPECT_EQ(start.runs[0].offset, 3u);
    EXPECT_EQ(start.runs[0].length, 4u);
    ASSERT_EQ(start.exact.size(), 1u);
    EXPECT_EQ(start.exact[0].index, 200u);

    // through the file and back onto another volume: the same density, bit for bit
    RecordingHeader h = smallHeader();
    h.start = start;
    RecordingWriter w;
    w.begin(h);
    Recording r;
    ASSERT_TRUE(readRecording(w.bytesUpTo(0), kDataset, r));
    // Its density is never set by the test. Everything compared below has to come from base and
    // the start volume read back.
    VolumeData other(64);
    ASSERT_TRUE(other.allocate(16, 8, 4));
    ASSERT_TRUE(applyStartVolume(r.header.start, base, other, &error)) << error;
    EXPECT_EQ(std::memcmp(other.density(), volume.density(), sizeof(float) * volume.voxelCount()), 0);

    VolumeData wrong(64);
    // 8 x 16 x 4 also has 512 voxels, so comparing voxel counts would let it through. The
    // dimensions themselves have to match.
    ASSERT_TRUE(wrong.allocate(8, 16, 4));
    EXPECT_FALSE(applyStartVolume(start, base, wrong, &error));
    EXPECT_NE(error.find("16 x 8 x 4"), std::string::npos) << error;
    // Ten bytes for 512 voxels: a base of the wrong size is refused rather than read past its end.
    EXPECT_FALSE(makeStartVolume(volume, std::span(base).first(10), start, &error));
}

// ---- files beside the recording

TEST(Recording, RecordingPathBesideTheSession) {
    // Only one final .vd is replaced. Any other ending is kept and the recording's extension is
    // added behind it, so a.vd and a.b do not lose what tells them apart.
    EXPECT_EQ(recordingPathFor("../Sessions/a.vd"), "../Sessions/a.tsrrec");
    EXPECT_EQ(recordingPathFor("../Sessions/a.b"), "../Sessions/a.b.tsrrec");
    EXPECT_EQ(recordingPathFor("x.vd.vd"), "x.vd.tsrrec");
}

TEST(Recording, DatasetVersionIsTrimmed) {
    fs::create_directories("version_test");
    // The line ending has to go because the reader compares this text with the one in the
    // recording. A leftover carriage return would make equal data sets look different.
    std::ofstream("version_test/generator_version.txt") << "tessaroc-dataset 16\r\n";
    std::string error;
    EXPECT_EQ(readDatasetVersion("version_test", &error), kDataset);
    EXPECT_EQ(readDatasetVersion("no_such_dir", &error), "");
    EXPECT_NE(error.find("no_such_dir"), std::string::npos);
    fs::remove_all("version_test");
}

TEST(Recording, AutosaveKeepsTheTenNewestAndNeverOverwrites) {
    const std::string dir = "autosave_test/nested";
    fs::remove_all("autosave_test");
    fs::create_directories(dir);
    std::ofstream(dir + "/notes.txt") << "not an autosave";

    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    // A negative value lets mktime decide whether summer time applies. The fields are local time,
    // and so are the file names expected below, which makes the test independent of the machine's
    // time zone.
    t.tm_isdst = -1;
    const std::time_t base = std::mktime(&t);
    std::vector<std::string> written;
    // three in the same second, then one per second
    for (int i = 0; i < 13; ++i) {
        // i = 0, 1 and 2 give the base second, i = 3 the next one, and i = 12 gives base + 10.
        // Thirteen files are written and ten may stay, so the three that share a second are the
        // ones to go.
        const std::time_t now = base + std::max(0, i - 2);
        const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(i)};
        std::string path;
        ASSERT_TRUE(writeAutosave(dir, bytes, now, &path)) << i;
        written.push_back(path);
    }
    EXPECT_EQ(fs::path(written[0]).filename(), "surgery_20240307_090500.tsrrec");
    EXPECT_EQ(fs::path(written[1]).filename(), "surgery_20240307_090500_2.tsrrec");
    EXPECT_EQ(fs::path(written[2]).filename(), "surgery_20240307_090500_3.tsrrec");

    std::set<std::string> present;
    for (const auto& e : fs::directory_iterator(dir)) present.insert(e.path().filename().string());
    EXPECT_EQ(present.size(), 11u) << "ten autosaves and the unrelated file";
    EXPECT_TRUE(present.count("notes.txt"));
    for (int i = 0; i < 13; ++i) {
        const bool kept = fs::exists(written[i]);
        EXPECT_EQ(kept, i >= 3) << written[i];
        if (!kept) continue;
        std::ifstream in(written[i], std::ios::binary);
        // Each file holds its own index as a single byte. A name used twice would show here as the
        // wrong number.
        EXPECT_EQ(in.get(), i) << "each file holds what was written to it";
    }

    // a clock that went back: the new file still counts as the newest
    std::string back;
    // An hour earlier, so its name sorts before all the others. The file just written must still
    // survive the clean-up, and written[3], the oldest of the remaining ten, makes room for it.
    ASSERT_TRUE(writeAutosave(dir, std::vector<std::uint8_t>{99}, base - 3600, &back));
    EXPECT_TRUE(fs::exists(back));
    EXPECT_FALSE(fs::exists(written[3]));
    fs::remove_all("autosave_test");
}

// ---- replay

class ReplayTest : public ::testing::Test {
protected:
    // The process-wide pointer refers to a member of this fixture. TearDown clears it before that
    // member is destroyed, so later tests do not find a dangling pointer.
    void SetUp() override { ParameterSettings::setInstanceForTesting(&settings); }
    void TearDown() override { ParameterSettings::setInstanceForTesting(nullptr); }

    // Rounds each density to the byte a session stores. The same form serves as the base of a
    // start volume and for comparing two results.
    static std::vector<std::uint8_t> sessionBytes(const VolumeData& v) {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(v.voxelCount()));
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = valueToByte(v.density()[i]);
        return b;
    }

    ParameterSettings settings{"unused_settings.xml"};
};

TEST_F(ReplayTest, ReplayEndsInTheLiveVolume) {
    constexpr int n = 32;
    VolumeData live(1 << 16);
    test::flatBone(live, n, 16);
    // Taken before the two voxels are changed, so the changes count as a difference to the data
    // set and must travel in the header's start volume. A replay that began from base alone would
    // end in a different volume.
    const std::vector<std::uint8_t> base = sessionBytes(live);
    // the session before this recording: a dent drilled earlier, and one voxel no byte gives
    live.setDensityAt(10, 10, 15, byteToValue(40));
    live.setDensityAt(11, 10, 15, 0.3f);

    RecordingHeader header;
    header.datasetVersion = kDataset;
    std::string error;
    ASSERT_TRUE(makeStartVolume(live, base, header.start, &error)) << error;
    RecordingWriter writer;
    writer.begin(header);

    // the hand pushes into the bone in samples every third step, with wheel, undo and bring-back impulses
    const Matrix4 view = Matrix4::translation(0.5f, 0.5f, 1.5f);
    auto drill = test::sphereDrill();
    Simulation sim(*drill, live);
    StepInput current = test::drillingInput(view, true);
    constexpr std::uint64_t kSteps = 1500;
    for (std::uint64_t s = 0; s < kSteps; ++s) {
        // Samples arrive on multiples of 3 only, so the steps chosen for the impulses must be
        // multiples too: 600, 900 and every 90th are. An undo at step 901 would never be sent.
        if (s % 3 == 0) {
            StepInput sample = test::drillingInput(view, s < 1200);
            const float t = static_cast<float>(s) / kSteps;
            sample.rayDirection = Vector3(0.15f * std::sin(8.0f * t), 0.1f * t, -1.0f);
            sample.wheelDelta = s % 90 == 0 ? 120.0f : 0.0f;
            sample.undo = s == 900;
            sample.bringBack = s == 600;
            // Merged rather than assigned, as input arriving between steps would be. The result is
            // held until the next sample.
            current.merge(sample);
        }
        // The input is recorded under the step count before step raises it, so the first record
        // has index 0. Recording must also come before clearImpulses, or the wheel, undo and
        // bring-back would be missing from the replay.
        writer.add(sim.stepCount(), current);
        sim.step(current);
        current.clearImpulses();
    }
    std::vector<std::uint8_t> liveBytes = sessionBytes(live);
    int removed = 0;
    for (std::size_t i = 0; i < base.size(); ++i) removed += liveBytes[i] < base[i];
    ASSERT_GT(removed, 20) << "the live surgery must drill for the test to mean anything";
    // A sample arrives every third step, which makes at most 500 records for 1500 steps, below the
    // limit of 750. Storing a record per step would fail.
    EXPECT_LT(writer.recordCount(), kSteps / 2) << "steps between samples cost nothing";

    Recording recording;
    ASSERT_TRUE(readRecording(writer.bytesUpTo(sim.stepCount()), kDataset, recording));

    VolumeData replayed(1 << 16);
    // The start volume carries densities but no labels, so the labels have to be laid down here.
    // The densities are then spoiled on purpose to show that the replay sets every one of them
    // itself.
    test::flatBone(replayed, n, 16);
    for (std::size_t i = 0; i < base.size(); ++i) replayed.density()[i] = 0.77f;  // overwritten by the start
    // A drill of its own, so that nothing the live run left in the first one can influence the
    // replay.
    auto drill2 = test::sphereDrill();
    int calls = 0;
    ReplayOptions options;
    // 1500 steps with a call every 500 give three calls, after steps 500, 1000 and 1500. The
    // callback returns false at any other count, which would stop the replay and fail the test.
    options.every = 500;
    options.progress = [&](const Simulation& s) {
        ++calls;
        return s.stepCount() % 500 == 0;
    };
    const ReplayResult result = replayRecording(recording, base, *drill2, replayed, options);
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(result.steps, kSteps);
    EXPECT_EQ(calls, 3);
    const std::vector<std::uint8_t> replayedBytes = sessionBytes(replayed);
    int differing = 0;
    for (std::size_t i = 0; i < base.size(); ++i) differing += replayedBytes[i] != liveBytes[i];
    EXPECT_EQ(differing, 0);
    // Stricter than the byte comparison above: two densities can round to the same byte and still
    // differ. The byte count stays useful because it says how many voxels are off.
    EXPECT_EQ(std::memcmp(replayed.density(), live.density(), sizeof(float) * base.size()), 0);

    // the progress callback may stop it
    options.progress = [](const Simulation&) { return false; };
    // Runs on the volume and drill the first replay has used. Stopped at the first call, it
    // reports failure together with the 500 steps it did complete.
    const ReplayResult stopped = replayRecording(recording, base, *drill2, replayed, options);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(stopped.steps, 500u);
}

// The tool on the generated data set: the session it writes is the one the live surgery saved.
TEST_F(ReplayTest, ToolWritesTheSavedSession) {
    const std::string run = TSR_RUN_DIR;
    const std::string tool = run + "/bin/tessaroc-replay";
    if (!fs::exists(run + "/Data/voxel_data.vdf") || !fs::exists(tool))
        GTEST_SKIP() << "needs the generated data set and tessaroc-replay";
    VolumeData live;
    ASSERT_TRUE(live.loadVolumeInfo(run + "/Data/test_info.vdf"));
    ASSERT_TRUE(live.loadBoneData(run + "/Data/voxel_data.vdf"));
    DrillingTool drill;
    DrillMeshSet meshes;
    const LoadResult loaded = loadDrillMeshSet(meshes, run + "/Data/PolygonData/");
    ASSERT_TRUE(loaded) << loaded.message;
    std::string error;
    drill.setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
                    std::move(meshes.flutedBur));
    // Read before the simulation touches the volume. Afterwards it is both the base of the start
    // volume and the proof that something was drilled.
    const std::vector<std::uint8_t> base = sessionBytes(live);

    RecordingHeader header;
    header.datasetVersion = readDatasetVersion(run + "/Data", &error);
    ASSERT_FALSE(header.datasetVersion.empty()) << error;
    ASSERT_TRUE(makeStartVolume(live, base, header.start, &error)) << error;
    RecordingWriter writer;
    writer.begin(header);
    Simulation sim(drill, live);
    const Matrix4 view = test::startOfOperationView();
    StepInput current;
    for (std::uint64_t s = 0; s < 1500; ++s) {
        if (s % 4 == 0) {
            // The first 100 steps run with the bur standing, and the drill key is held from then
            // on.
            StepInput sample = test::drillingInput(view, s >= 100);
            sample.rayDirection = Vector3(0.02f * std::cos(0.01f * s), 0.02f * std::sin(0.01f * s), -1.0f);
            sample.wheelDelta = s % 200 == 0 ? 120.0f : 0.0f;
            current.merge(sample);
        }
        writer.add(sim.stepCount(), current);
        sim.step(current);
        current.clearImpulses();
    }
    fs::create_directories("tool_test");
    ASSERT_TRUE(live.saveData("tool_test/live.vd"));
    // Gives tool_test/live.tsrrec, beside the session saved above.
    const std::string rec = recordingPathFor("tool_test/live.vd");
    ASSERT_TRUE(writer.writeTo(rec, sim.stepCount()));
    ASSERT_NE(sessionBytes(live), base) << "the live surgery must drill for the test to mean anything";

    // The paths below the run folder are quoted for the shell, as they may contain spaces. The
    // files in tool_test are relative names without any. Output goes to files so that it can be
    // checked afterwards.
    const std::string command =
        "'" + tool + "' " + rec + " --out tool_test/replayed.vd --data '" + run +
        "/Data' --frames tool_test/frames --every 500 > tool_test/stdout.txt 2> tool_test/stderr.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // rfind with position 0 tests for a prefix. The seconds that follow vary from run to run and
    // are not compared.
    EXPECT_EQ(slurp("tool_test/stdout.txt").rfind("replayed=1500 seconds=", 0), 0u)
        << slurp("tool_test/stdout.txt");
    // Compared inside EXPECT_TRUE so that a failure prints the short message instead of two binary
    // files.
    EXPECT_TRUE(slurp("tool_test/replayed.vd") == slurp("tool_test/live.vd")) << "the sessions differ";
    for (const char* frame : {"frame_00000500.png", "frame_00001000.png", "frame_00001500.png"})
        EXPECT_EQ(slurp(std::string("tool_test/frames/") + frame).substr(1, 3), "PNG") << frame;

    // a damaged recording: one message, status 1, no session written
    const std::string whole = slurp(rec);
    // The content was read into whole before this stream empties the same file. Three bytes less
    // leave the end record with its header but an incomplete payload.
    std::ofstream(rec, std::ios::binary) << whole.substr(0, whole.size() - 3);
    const std::string again = "'" + tool + "' " + rec + " --out tool_test/none.vd --data '" + run +
                              "/Data' > /dev/null 2> tool_test/stderr.txt";
    const int status = std::system(again.c_str());
    // std::system returns a wait status, not the exit code itself. WIFEXITED comes first because
    // WEXITSTATUS means something only for a process that ended normally, not for one killed by a
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(slurp("tool_test/stderr.txt").find("truncated"), std::string::npos)
        << slurp("tool_test/stderr.txt");
    EXPECT_FALSE(fs::exists("tool_test/none.vd"));
    fs::remove_all("tool_test");
}

}  // namespace
}  // namespace tsr
