#pragma once
// Recordings of surgeries: the inputs of every simulation step that changed anything, with the data
// set's version, the settings and the start volume, so that a replay repeats the surgery voxel for
// voxel. The byte format is described in docs/recording.md.

#include "simulation/StepInput.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace tsr {

class VolumeData;

inline constexpr std::uint32_t kRecordingVersion = 2;
/// The oldest format version still read (version 1 has no specimen: the generated phantom).
inline constexpr std::uint32_t kOldestRecordingVersion = 1;
inline constexpr const char* kRecordingExtension = ".tsrrec";
/// The data set's files a recording refers to, relative to the data directory.
inline constexpr const char* kDatasetVersionFile = "generator_version.txt";
inline constexpr const char* kDatasetBoneFile = "voxel_data.vdf";

/// The session bytes (valueToByte of the density) at the start of a recording, stored as the runs
/// that differ from the data set's bone volume: a fresh start has no runs.
struct StartVolume {
    struct Run {
        std::uint32_t offset = 0;  // first voxel index
        std::uint32_t length = 0;  // voxels; their bytes follow the previous runs' in `bytes`
        friend bool operator==(const Run&, const Run&) = default;
    };
    /// A voxel whose density is no byte value (a recording begun after drilling): kept exactly.
    struct Exact {
        std::uint32_t index = 0;
        float value = 0.0f;
        friend bool operator==(const Exact& a, const Exact& b);  // bitwise on value
    };
    std::int32_t dimX = 0, dimY = 0, dimZ = 0;
    std::vector<Run> runs;  // ascending, not overlapping
    std::vector<std::uint8_t> bytes;
    std::vector<Exact> exact;  // ascending index

    friend bool operator==(const StartVolume&, const StartVolume&) = default;
};

/// Everything a recording holds besides its steps.
struct RecordingHeader {
    std::string datasetVersion;  // the data set's generator_version.txt, e.g. "tessaroc-dataset 16"
    DrillSettings settings;      // at the start
    std::string settingsText;    // the whole settings file at the start (for the report; may be empty)
    std::int64_t startTime = 0;  // seconds since 1970, 0 when unknown
    std::string specimen;        // the specimen drilled; empty for the generated phantom (and version 1)
    StartVolume start;

    friend bool operator==(const RecordingHeader&, const RecordingHeader&) = default;
};

/// One recorded input: it applies from `step` on (its impulses only to that step) until the next one.
struct RecordedStep {
    std::uint64_t step = 0;
    StepInput input;
};

/// A recording read back. The steps stay in their compact stored form; StepCursor decodes them in order.
struct Recording {
    RecordingHeader header;
    std::uint64_t endStep = 0;  // steps the live simulation had done when the recording was saved
    std::size_t stepRecords = 0;
    std::vector<std::uint8_t> stepData;  // the step records' payloads back to back, already checked

    /// All steps decoded at once (tests, tools on short recordings).
    std::vector<RecordedStep> decodeSteps() const;
};

/// Decodes the steps of a recording one after the other.
class StepCursor {
public:
    explicit StepCursor(const Recording& recording);
    /// The next recorded step, false after the last.
    bool next(RecordedStep& out);

private:
    const Recording& recording_;
    std::size_t offset_ = 0;
    StepInput expected_;  // the previous record with its impulses cleared: what a step without a record gets
};

enum class RecordingError {
    None,
    NotFound,         // the file cannot be opened or read
    TooLarge,         // larger than any recording the program writes
    BadMagic,         // not a recording
    BadVersion,       // a format version this program does not read
    DatasetMismatch,  // made with another data set
    Truncated,        // the bytes end inside a record, or a record claims more bytes than remain
    BadRecord,        // a record's content is inconsistent (length, value, order of records)
    StepOrder,        // step indexes do not advance, or reach past the end step
    NoEnd,            // the end record is missing
    WriteFailed,
};

/// Outcome of reading or writing a recording: success, or the error with one line a user can read.
struct RecordingResult {
    RecordingError error = RecordingError::None;
    std::string message;

    bool ok() const { return error == RecordingError::None; }
    explicit operator bool() const { return ok(); }
    static RecordingResult success() { return {}; }
    static RecordingResult failure(RecordingError e, std::string text) { return {e, std::move(text)}; }
};

/// Parses a whole recording. An empty expectedDatasetVersion accepts any data set (inspection tools);
/// otherwise a recording of another data set is refused. On failure `out` is left as it was.
RecordingResult readRecording(std::span<const std::uint8_t> bytes, const std::string& expectedDatasetVersion,
                              Recording& out);
RecordingResult readRecordingFile(const std::string& path, const std::string& expectedDatasetVersion,
                                  Recording& out);

/// Collects a recording while the surgery goes on. add() runs on the simulation thread; bytesUpTo() and
/// writeTo() may run on another thread at the same time. begin() must not overlap any other call.
class RecordingWriter {
public:
    RecordingWriter() = default;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    /// Starts a new recording (dropping any previous one): encodes the header and the start volume.
    void begin(const RecordingHeader& header);
    bool active() const { return active_; }
    /// Drops the recording: nothing is recorded until the next begin().
    void end();

    /// The merged input of the step with this index (the simulation's step count before it runs).
    /// Stored only when it differs from what the previous record gives that step; returns false and
    /// stores nothing for an index that does not advance or before begin().
    bool add(std::uint64_t step, const StepInput& input);

    /// The recording as a file image, closed with an end record at endStep (the live step count):
    /// records of steps at or past endStep are left out. Empty before begin().
    std::vector<std::uint8_t> bytesUpTo(std::uint64_t endStep) const;
    /// The same written atomically to path.
    RecordingResult writeTo(const std::string& path, std::uint64_t endStep) const;

    std::size_t recordCount() const;
    std::uint64_t byteCount() const;

private:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
    void append(const std::uint8_t* data, std::size_t n);  // under mutex_
    void copyOut(const std::vector<std::uint8_t*>& chunks, std::uint64_t from, std::uint8_t* to,
                 std::size_t n) const;

    bool active_ = false;
    std::uint64_t headerBytes_ = 0;  // magic, version, header and start volume: the steps follow
    // Written bytes never move or change, so a reader copies them without the lock.
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::uint64_t size_ = 0;
    std::size_t records_ = 0;
    std::uint64_t lastStep_ = 0;
    bool anyStep_ = false;
    std::vector<std::uint8_t> expected_;  // encoded: what the next step gets without a record
    std::vector<std::uint8_t> scratch_;
};

/// The start volume of a recording begun now: volume's session bytes against the data set's bone
/// volume payload. False (with *error) when the sizes differ or the volume has no density.
bool makeStartVolume(const VolumeData& volume, std::span<const std::uint8_t> datasetBone, StartVolume& out,
                     std::string* error);
/// Sets the volume's density to the data set's bone volume plus the start difference. False (with
/// *error, nothing changed) when the dimensions disagree.
bool applyStartVolume(const StartVolume& start, std::span<const std::uint8_t> datasetBone, VolumeData& volume,
                      std::string* error);

/// The data set's version line (dataDir/generator_version.txt, trimmed); empty with *error on failure.
std::string readDatasetVersion(const std::string& dataDir, std::string* error);

/// NAME.vd -> NAME.tsrrec beside it (any other name gets .tsrrec appended).
std::string recordingPathFor(const std::string& sessionPath);

/// Writes an unsaved surgery's recording as dir/surgery_YYYYMMDD_HHMMSS.tsrrec (local time of `now`;
/// _2, _3... when taken), never replacing a file, then deletes the oldest autosaves beyond the ten
/// newest. Creates dir when missing. *writtenPath gets the new file's path.
RecordingResult writeAutosave(const std::string& dir, std::span<const std::uint8_t> bytes, std::time_t now,
                              std::string* writtenPath = nullptr);
inline constexpr int kAutosavesKept = 10;

}  // namespace tsr
