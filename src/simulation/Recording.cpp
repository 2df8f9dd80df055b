/*
 * Turns a run of simulation inputs into a compact binary recording and back. A recording is a
 * magic and version followed by length-prefixed records: header, start volume, steps, end. The
 * writer is used as begin(), add() per step, then bytesUpTo() or writeTo(), and end() to drop it;
 * its chunks and counters are shared under one mutex. Each step stores only the input groups that
 * differ from what the previous step predicts. The reader validates all records first and keeps
 * the steps encoded, and StepCursor applies the same prediction to rebuild them. The start volume
 * is stored as its difference from the data set's bone volume.
 */
#include "simulation/Recording.h"

#include "loaders/FileReading.h"
#include "settings/AtomicFile.h"
#include "volume/VolumeData.h"
#include "volume/VolumeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

namespace tsr {

// A new field must reach the format (and the version number): these sizes catch a forgotten one.
static_assert(sizeof(DrillSettings) == 112, "DrillSettings changed: extend the recording format");
static_assert(sizeof(StepInput) == 320, "StepInput changed: extend the recording format");

namespace {

// The closing CR LF is part of the check: a copy whose line endings were converted to LF no longer
// matches and is refused at once.
constexpr std::array<std::uint8_t, 8> kMagic = {'T', 'S', 'R', 'R', 'E', 'C', '\r', '\n'};
constexpr std::size_t kRecordHeaderBytes = 12;  // u32 type, u64 payload length

// These numbers are stored in the file, so existing ones must keep their values. The order is
// fixed too: one header, one start volume, any number of steps, one end.
enum RecordType : std::uint32_t { kHeader = 1, kStart = 2, kStep = 3, kEnd = 4 };

// 4 GiB, tested both on the file size before memory is taken and on the byte span itself.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{4} << 30;
// Also the cap for the specimen text. The writer cuts longer text to it, because the reader
// refuses a longer one.
constexpr std::uint32_t kMaxDatasetVersionBytes = 1024;
constexpr std::uint32_t kMaxSettingsTextBytes = 64u << 20;
// differing runs closer than this are joined: a run header costs 8 bytes
constexpr std::uint32_t kRunJoinGap = 8;

// ---- little-endian encoding

class Out {
public:
    // Keeps a reference and only appends: the vector may already hold earlier records, and it must
    // outlive this object.
    explicit Out(std::vector<std::uint8_t>& v) : v_(v) {}
    void u8(std::uint8_t x) { v_.push_back(x); }
    void u32(std::uint32_t x) {
        // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) v_.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }
    void u64(std::uint64_t x) {
        for (int i = 0; i < 8; ++i) v_.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    }
    void i32(std::int32_t x) { u32(static_cast<std::uint32_t>(x)); }
    void i64(std::int64_t x) { u64(static_cast<std::uint64_t>(x)); }
    // The bit pattern is stored, not a converted number, so -0 and NaN payloads come back exactly.
    void f32(float x) { u32(std::bit_cast<std::uint32_t>(x)); }
    void f64(double x) { u64(std::bit_cast<std::uint64_t>(x)); }
    void flag(bool b) { u8(b ? 1 : 0); }
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        v_.insert(v_.end(), b, b + n);
    }
    // A u32 byte count, then the bytes without a terminator. Callers limit the length beforehand.
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes(s.data(), s.size());
    }

private:
    std::vector<std::uint8_t>& v_;
};

// Reads from a span; every read checks the remaining length first.
class In {
public:
    // Views the bytes without copying them, so the underlying buffer must outlive this object and
    // stay unchanged.
    explicit In(std::span<const std::uint8_t> s) : s_(s) {}
    std::size_t remaining() const { return s_.size() - pos_; }
    std::size_t pos() const { return pos_; }
    // Valid for remaining() bytes; callers compare a length with remaining() before they use the
    // pointer.
    const std::uint8_t* here() const { return s_.data() + pos_; }
    // Compares n with what is left instead of computing pos_ + n, which could wrap for a huge n.
    bool skip(std::size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }
    bool u8(std::uint8_t& x) {
        if (remaining() < 1) return false;
        x = s_[pos_++];
        return true;
    }
    // On a short buffer neither x nor the position changes.
    bool u32(std::uint32_t& x) {
        if (remaining() < 4) return false;
        x = 0;
        for (int i = 0; i < 4; ++i) x |= static_cast<std::uint32_t>(s_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool u64(std::uint64_t& x) {
        if (remaining() < 8) return false;
        x = 0;
        for (int i = 0; i < 8; ++i) x |= static_cast<std::uint64_t>(s_[pos_ + i]) << (8 * i);
        pos_ += 8;
        return true;
    }
    bool i32(std::int32_t& x) {
        std::uint32_t u;
        if (!u32(u)) return false;
        x = static_cast<std::int32_t>(u);
        return true;
    }
    bool i64(std::int64_t& x) {
        std::uint64_t u;
        if (!u64(u)) return false;
        x = static_cast<std::int64_t>(u);
        return true;
    }
    bool f32(float& x) {
        std::uint32_t u;
        if (!u32(u)) return false;
        x = std::bit_cast<float>(u);
        return true;
    }
    bool f64(double& x) {
        std::uint64_t u;
        if (!u64(u)) return false;
        x = std::bit_cast<double>(u);
        return true;
    }
    // a flag byte is 0 or 1: anything else is damage
    bool flag(bool& b) {
        std::uint8_t u;
        if (!u8(u) || u > 1) return false;
        b = u == 1;
        return true;
    }
    // The length is held against both the cap and the bytes really present before the string is
    // assigned, so a damaged count cannot trigger a huge allocation. After a failure the position
    // may already be past the count; callers give up on the whole record then.
    bool text(std::string& s, std::uint32_t cap) {
        std::uint32_t n;
        if (!u32(n) || n > cap || n > remaining()) return false;
        s.assign(reinterpret_cast<const char*>(here()), n);
        pos_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> s_;
    std::size_t pos_ = 0;
};

// ---- the field groups of a step record

void putSettings(Out& o, const DrillSettings& d) {
    // Fields go out one by one in this order, without the padding of the struct. getSettings reads
    // the same order; a change here needs the same change there, in kSettingsBytes and in the
    // format version.
    o.flag(d.sharpBur);
    o.i32(d.burIndex);
    o.f32(d.burSize);
    o.f64(d.sharpStrength);
    o.f64(d.diamondStrength);
    o.f64(d.gaussWeightSharp);
    o.f64(d.gaussWeightDiamond);
    o.f32(d.speedReduction);
    o.i32(d.warningLevel);
    o.f32(d.springForceFactor);
    o.f32(d.dampingFactor);
    o.f32(d.proxyPercentage);
    o.f32(d.forceLimit);
    o.f64(d.hapticsScale);
    o.f32(d.pressureWeight);
    o.f32(d.drumValue);
    o.f32(d.malleusValue);
    o.f32(d.incusValue);
    o.f32(d.innerEarValue);
    o.f32(d.isoValue);
    o.i32(static_cast<std::int32_t>(d.steering));
}

// The && chain stops at the first field that cannot be read, so d may be partly overwritten when
// this returns false.
bool getSettings(In& in, DrillSettings& d) {
    std::int32_t steering = 0;
    const bool read = in.flag(d.sharpBur) && in.i32(d.burIndex) && in.f32(d.burSize) &&
                      in.f64(d.sharpStrength) && in.f64(d.diamondStrength) && in.f64(d.gaussWeightSharp) &&
                      in.f64(d.gaussWeightDiamond) && in.f32(d.speedReduction) && in.i32(d.warningLevel) &&
                      in.f32(d.springForceFactor) && in.f32(d.dampingFactor) && in.f32(d.proxyPercentage) &&
                      in.f32(d.forceLimit) && in.f64(d.hapticsScale) && in.f32(d.pressureWeight) &&
                      in.f32(d.drumValue) && in.f32(d.malleusValue) && in.f32(d.incusValue) &&
                      in.f32(d.innerEarValue) && in.f32(d.isoValue) && in.i32(steering);
    // The range is checked before the cast, so that no value other than 0 to 2 becomes a Steering.
    // The floating-point fields are taken as they are.
    if (!read || steering < 0 || steering > 2) return false;
    d.steering = static_cast<Steering>(steering);
    return true;
}

// One flag byte, fifteen 4-byte fields and five doubles: 1 + 60 + 40 = 101. It must equal what
// putSettings writes, since group offsets and record lengths are computed from it.
constexpr std::size_t kSettingsBytes = 101;

// Elements go out in storage order, 16 floats or 64 bytes, which is the size kGroupBytes gives for
// both matrix groups.
void putMatrix(Out& o, const Matrix4& m) {
    for (float v : m.m) o.f32(v);
}
bool getMatrix(In& in, Matrix4& m) {
    for (float& v : m.m)
        if (!in.f32(v)) return false;
    return true;
}
void putVector(Out& o, const Vector3& v) {
    for (float x : v.e) o.f32(x);
}
bool getVector(In& in, Vector3& v) {
    for (float& x : v.e)
        if (!in.f32(x)) return false;
    return true;
}

// Bit positions are part of the file format. A new flag takes the next free bit and widens
// kAllFlags, which getGroup uses to refuse unknown bits.
enum Flag : std::uint32_t {
    kToolMenuOpen = 1u << 0,
    kDrillKey = 1u << 1,
    kToolActive = 1u << 2,
    kPointerValid = 1u << 3,
    kDeviceValid = 1u << 4,
    kUndo = 1u << 5,
    kBringBack = 1u << 6,
    kClearHistory = 1u << 7,
    kAllFlags = (1u << 8) - 1,
};

constexpr int kGroupCount = 13;
// Thirteen low bits, 0x1FFF. A step mask with a bit above them is refused, since the size of such
// a group would be unknown.
constexpr std::uint32_t kAllGroups = (1u << kGroupCount) - 1;
// bytes of each group, in bit order: mode, flags, view, ray, buttons, pressure, orientation, device,
// settings, wheel, drag, right drag, pointer move
constexpr std::array<std::size_t, kGroupCount> kGroupBytes = {4, 4, 64, 12, 4, 4, 64, 12, kSettingsBytes,
                                                              4, 8, 4,  8};

// Must write exactly kGroupBytes[group] bytes: the writer compares and copies groups by offsets
// summed from that table, not by what was written here.
void putGroup(Out& o, int group, const StepInput& s) {
    switch (group) {
        case 0:
            o.i32(s.mode);
            break;
        case 1: {
            // Eight booleans share one group, so a change in one of them stores all eight again,
            // at a cost of 4 bytes.
            std::uint32_t f = 0;
            if (s.toolMenuOpen) f |= kToolMenuOpen;
            if (s.drillKey) f |= kDrillKey;
            if (s.toolActive) f |= kToolActive;
            if (s.pointerValid) f |= kPointerValid;
            if (s.deviceValid) f |= kDeviceValid;
            if (s.undo) f |= kUndo;
            if (s.bringBack) f |= kBringBack;
            if (s.clearHistory) f |= kClearHistory;
            o.u32(f);
            break;
        }
        case 2:
            putMatrix(o, s.viewInverse);
            break;
        case 3:
            putVector(o, s.rayDirection);
            break;
        case 4:
            o.u32(s.buttons);
            break;
        case 5:
            o.f32(s.pressure);
            break;
        case 6:
            putMatrix(o, s.orientation);
            break;
        case 7:
            putVector(o, s.devicePosition);
            break;
        case 8:
            putSettings(o, s.settings);
            break;
        case 9:
            o.f32(s.wheelDelta);
            break;
        case 10:
            o.f32(s.dragX);
            o.f32(s.dragY);
            break;
        case 11:
            o.f32(s.rightDragY);
            break;
        case 12:
            o.f32(s.pointerMoveX);
            o.f32(s.pointerMoveY);
            break;
        default:
            break;
    }
}

// The counterpart of putGroup, with the value checks added. It reads straight into s, which can be
// left half changed on failure; callers then drop that input or end the read.
bool getGroup(In& in, int group, StepInput& s) {
    switch (group) {
        case 0:
            // the input modes are Navigate 0 to Resuming 4
            return in.i32(s.mode) && s.mode >= 0 && s.mode <= 4;
        case 1: {
            std::uint32_t f;
            if (!in.u32(f) || (f & ~kAllFlags) != 0) return false;
            // Each flag is assigned, not only set, so that a flag cleared in this step also
            // replaces a true one carried over from the step before.
            s.toolMenuOpen = f & kToolMenuOpen;
            s.drillKey = f & kDrillKey;
            s.toolActive = f & kToolActive;
            s.pointerValid = f & kPointerValid;
            s.deviceValid = f & kDeviceValid;
            s.undo = f & kUndo;
            s.bringBack = f & kBringBack;
            s.clearHistory = f & kClearHistory;
            return true;
        }
        case 2:
            return getMatrix(in, s.viewInverse);
        case 3:
            return getVector(in, s.rayDirection);
        case 4:
            return in.u32(s.buttons);
        case 5:
            return in.f32(s.pressure);
        case 6:
            return getMatrix(in, s.orientation);
        case 7:
            return getVector(in, s.devicePosition);
        case 8:
            return getSettings(in, s.settings);
        case 9:
            return in.f32(s.wheelDelta);
        case 10:
            return in.f32(s.dragX) && in.f32(s.dragY);
        case 11:
            return in.f32(s.rightDragY);
        case 12:
            return in.f32(s.pointerMoveX) && in.f32(s.pointerMoveY);
        default:
            return false;
    }
}

// Every group of s, back to back (kGroupBytes each).
void encodeGroups(const StepInput& s, std::vector<std::uint8_t>& out) {
    // Clearing keeps the capacity, so a buffer reused for every step stops allocating after its
    // first use. The result is 293 bytes, the sum of kGroupBytes.
    out.clear();
    Out o(out);
    for (int g = 0; g < kGroupCount; ++g) putGroup(o, g, s);
}

// Start of a group within an encodeGroups buffer. Group 3 begins after groups 0 to 2, at 4 + 4 +
// 64 = 72.
std::size_t groupOffset(int group) {
    std::size_t offset = 0;
    for (int g = 0; g < group; ++g) offset += kGroupBytes[static_cast<std::size_t>(g)];
    return offset;
}

// Size of the groups a mask selects, without the step number and the mask itself. Mask 0b101
// selects groups 0 and 2: 4 + 64 = 68 bytes.
std::size_t maskBytes(std::uint32_t mask) {
    std::size_t n = 0;
    for (int g = 0; g < kGroupCount; ++g)
        if (mask & (1u << g)) n += kGroupBytes[static_cast<std::size_t>(g)];
    return n;
}

// One step record's payload onto `in`'s base: the groups in mask replace the base's.
bool decodeStep(In& in, StepInput& input, std::uint64_t& step, std::uint32_t& mask) {
    // Payload layout: u64 step, u32 mask, then the selected groups in ascending bit order with no
    // separators. The mask alone tells where the payload ends.
    if (!in.u64(step) || !in.u32(mask) || (mask & ~kAllGroups) != 0) return false;
    for (int g = 0; g < kGroupCount; ++g)
        if ((mask & (1u << g)) && !getGroup(in, g, input)) return false;
    return true;
}

// The length counts the payload only, not these 12 bytes, so the next record starts at this one's
// offset + 12 + length.
void putRecordHeader(Out& o, RecordType type, std::uint64_t length) {
    o.u32(type);
    o.u64(length);
}

// The payload is built in its own buffer because its length has to be written before it. The
// finished record is appended to out.
void encodeHeaderRecord(const RecordingHeader& h, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> payload;
    Out p(payload);
    p.text(h.datasetVersion.substr(0, kMaxDatasetVersionBytes));
    putSettings(p, h.settings);
    p.i64(h.startTime);
    p.text(h.settingsText.substr(0, kMaxSettingsTextBytes));
    // The specimen comes last, after the fields common to all versions; parseHeader expects it
    // from version 2 on.
    p.text(h.specimen.substr(0, kMaxDatasetVersionBytes));
    Out o(out);
    putRecordHeader(o, kHeader, payload.size());
    o.bytes(payload.data(), payload.size());
}

void encodeStartRecord(const StartVolume& s, std::vector<std::uint8_t>& out) {
    // The length is computed up front, which avoids a second buffer: dimensions 12, run count 4, 8
    // per run plus its bytes, exact count 4, 8 per exact voxel. One run of 10 bytes and two exact
    // voxels give 12 + 4 + 8 + 10 + 4 + 16 = 54. It holds only if the run lengths add up to
    // s.bytes.size().
    std::uint64_t length = 12 + 4 + 8 * s.runs.size() + s.bytes.size() + 4 + 8 * s.exact.size();
    Out o(out);
    putRecordHeader(o, kStart, length);
    o.i32(s.dimX);
    o.i32(s.dimY);
    o.i32(s.dimZ);
    o.u32(static_cast<std::uint32_t>(s.runs.size()));
    // s.bytes holds the contents of all runs back to back; this is where the current run's bytes
    // begin.
    std::size_t from = 0;
    for (const StartVolume::Run& r : s.runs) {
        o.u32(r.offset);
        o.u32(r.length);
        o.bytes(s.bytes.data() + from, r.length);
        from += r.length;
    }
    o.u32(static_cast<std::uint32_t>(s.exact.size()));
    for (const StartVolume::Exact& e : s.exact) {
        o.u32(e.index);
        o.f32(e.value);
    }
}

std::string at(std::size_t offset) {
    return " at byte " + std::to_string(offset);
}

RecordingResult bad(std::string text) {
    return RecordingResult::failure(RecordingError::BadRecord, std::move(text));
}

// offset is the record's place in the file and serves the messages only; payload is already cut to
// this record.
RecordingResult parseHeader(std::span<const std::uint8_t> payload, std::size_t offset,
                            const std::string& expected, std::uint32_t version, RecordingHeader& h) {
    In in(payload);
    // Version 1 has no specimen text, so the field must be empty rather than keep an earlier
    // value.
    h.specimen.clear();
    // Bytes left over after the last field count as damage, so a field too many is noticed as well
    // as one too few.
    if (!in.text(h.datasetVersion, kMaxDatasetVersionBytes) || !getSettings(in, h.settings) ||
        !in.i64(h.startTime) || !in.text(h.settingsText, kMaxSettingsTextBytes) ||
        (version >= 2 && !in.text(h.specimen, kMaxDatasetVersionBytes)) || in.remaining() != 0)
        return bad("the header record" + at(offset) + " is damaged");
    // An empty expected name accepts a recording of any data set.
    if (!expected.empty() && h.datasetVersion != expected)
        return RecordingResult::failure(
            RecordingError::DatasetMismatch,
            "recording was made with data set \"" + h.datasetVersion + "\", this is \"" + expected + "\"");
    return RecordingResult::success();
}

// Appends to the lists of s, so s must come in with empty runs, bytes and exact voxels, as the new
// Recording in readRecording does.
RecordingResult parseStart(std::span<const std::uint8_t> payload, std::size_t offset, StartVolume& s) {
    const std::string where = "the start volume record" + at(offset);
    In in(payload);
    std::uint32_t runCount = 0;
    if (!in.i32(s.dimX) || !in.i32(s.dimY) || !in.i32(s.dimZ) || !in.u32(runCount))
        return bad(where + " is damaged");
    // A negative count marks dimensions that cannot be used; the offsets and indices below are all
    // held against the valid count.
    const std::int64_t voxels = checkedVoxelCount(s.dimX, s.dimY, s.dimZ);
    if (voxels < 0) return bad(where + " has invalid dimensions");
    const auto count = static_cast<std::uint64_t>(voxels);
    // every run takes at least 9 bytes: the count is checked before anything is reserved
    if (runCount > in.remaining() / 9) return bad(where + " claims more runs than it holds");
    s.runs.reserve(runCount);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < runCount; ++i) {
        StartVolume::Run r;
        if (!in.u32(r.offset) || !in.u32(r.length) || r.length > in.remaining())
            return bad(where + " is damaged in run " + std::to_string(i));
        // Runs must ascend without overlap, though they may touch: after a run at 10 of length 5,
        // end is 15, so offset 15 passes and 14 is refused. The sum is taken in 64 bits because
        // offset + length can exceed 32.
        if (r.length == 0 || r.offset < end || std::uint64_t{r.offset} + r.length > count)
            return bad(where + " has a run outside the volume or out of order");
        end = std::uint64_t{r.offset} + r.length;
        // The bytes are copied before skip() moves the position past them; the length was checked
        // against remaining() above.
        s.bytes.insert(s.bytes.end(), in.here(), in.here() + r.length);
        in.skip(r.length);
        s.runs.push_back(r);
    }
    std::uint32_t exactCount = 0;
    // The list must fill the rest of the payload exactly. Once this holds, the reads in the loop
    // below cannot run short, which is why their results are not tested.
    if (!in.u32(exactCount) || exactCount != in.remaining() / 8 || in.remaining() % 8 != 0)
        return bad(where + " has a damaged list of exact voxels");
    s.exact.reserve(exactCount);
    for (std::uint32_t i = 0; i < exactCount; ++i) {
        StartVolume::Exact e;
        in.u32(e.index);
        in.f32(e.value);
        // Indices must rise strictly, so a voxel appears at most once.
        if (e.index >= count || (!s.exact.empty() && e.index <= s.exact.back().index))
            return bad(where + " has an exact voxel outside the volume or out of order");
        s.exact.push_back(e);
    }
    return RecordingResult::success();
}

}  // namespace

// Compares bit patterns, so a NaN equals itself and -0 differs from +0; a plain float comparison
// would say the opposite in both cases.
bool operator==(const StartVolume::Exact& a, const StartVolume::Exact& b) {
    return a.index == b.index &&
           std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
}

// ---- reading

RecordingResult readRecording(std::span<const std::uint8_t> bytes, const std::string& expectedDatasetVersion,
                              Recording& out) {
    if (bytes.size() > kMaxFileBytes)
        return RecordingResult::failure(RecordingError::TooLarge, "the file is too large for a recording");
    // Input shorter than the magic is compared as far as it goes. "TSR" alone matches its three
    // bytes and is reported as truncated below, while an empty input is reported as not a
    // recording.
    const std::size_t magicSeen = std::min(bytes.size(), kMagic.size());
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(magicSeen), kMagic.begin()) ||
        bytes.empty())
        return RecordingResult::failure(RecordingError::BadMagic, "not a surgery recording");
    In in(bytes);
    std::uint32_t version = 0;
    if (!in.skip(kMagic.size()) || !in.u32(version))
        return RecordingResult::failure(RecordingError::Truncated,
                                        "the recording is truncated inside its first bytes");
    if (version < kOldestRecordingVersion || version > kRecordingVersion)
        return RecordingResult::failure(
            RecordingError::BadVersion,
            "recording format version " + std::to_string(version) + ", this program reads versions " +
                std::to_string(kOldestRecordingVersion) + " to " + std::to_string(kRecordingVersion));

    // Parsing fills a local object that is moved to out at the very end, so any failure leaves the
    // caller's recording as it was.
    Recording r;
    // The record the format allows next. It only moves forward, which is how a missing, repeated
    // or misplaced record is detected.
    enum class Next { Header, Start, Steps, Done } next = Next::Header;
    bool anyStep = false;
    std::uint64_t lastStep = 0;
    // Receives the decoded steps only so that their values get checked; what is kept are the
    // encoded payloads.
    StepInput scratch;
    while (in.remaining() > 0) {
        const std::size_t offset = in.pos();
        std::uint32_t type = 0;
        std::uint64_t length = 0;
        if (!in.u32(type) || !in.u64(length))
            return RecordingResult::failure(RecordingError::Truncated,
                                            "the recording is truncated inside a record header" + at(offset));
        // Compared while still 64 bits wide, before the length is narrowed to size_t and used for
        // the span.
        if (length > in.remaining())
            return RecordingResult::failure(RecordingError::Truncated,
                                            "the recording is truncated or damaged: the record" + at(offset) +
                                                " claims " + std::to_string(length) + " bytes, only " +
                                                std::to_string(in.remaining()) + " remain");
        const std::span<const std::uint8_t> payload(in.here(), static_cast<std::size_t>(length));
        // The position moves to the next record at once; the branches below work on payload alone.
        in.skip(static_cast<std::size_t>(length));

        if (next == Next::Done) return bad("data follows the end record" + at(offset));
        if (next == Next::Header) {
            if (type != kHeader) return bad("the recording does not begin with its header");
            RecordingResult h = parseHeader(payload, offset, expectedDatasetVersion, version, r.header);
            if (!h) return h;
            next = Next::Start;
            continue;
        }
        if (next == Next::Start) {
            if (type != kStart) return bad("the start volume does not follow the header");
            RecordingResult s = parseStart(payload, offset, r.header.start);
            if (!s) return s;
            next = Next::Steps;
            continue;
        }
        if (type == kStep) {
            In step(payload);
            std::uint64_t index = 0;
            std::uint32_t mask = 0;
            // At least 12 bytes for step number and mask. The two size tests make sure the payload
            // holds the groups its mask names and nothing else, which StepCursor relies on to find
            // the next step.
            if (payload.size() < 12 || !decodeStep(step, scratch, index, mask) || step.remaining() != 0 ||
                payload.size() != 12 + maskBytes(mask))
                return bad("the step record" + at(offset) + " is damaged");
            // Step numbers must rise but may leave gaps, because the writer stores nothing for a
            // step whose input was as predicted.
            if (anyStep && index <= lastStep)
                return RecordingResult::failure(RecordingError::StepOrder,
                                                "step " + std::to_string(index) + at(offset) +
                                                    " does not follow step " + std::to_string(lastStep));
            anyStep = true;
            lastStep = index;
            // Stored without record headers, one payload directly after another, and still
            // delta-encoded. This is much smaller than a list of full StepInput objects.
            r.stepData.insert(r.stepData.end(), payload.begin(), payload.end());
            ++r.stepRecords;
            continue;
        }
        if (type == kEnd) {
            In end(payload);
            if (!end.u64(r.endStep) || end.remaining() != 0)
                return bad("the end record" + at(offset) + " is damaged");
            // endStep is exclusive: with a last recorded step of 41, an end step of 42 passes and
            // 41 is refused. Without any step record every end step is accepted.
            if (anyStep && lastStep >= r.endStep)
                return RecordingResult::failure(RecordingError::StepOrder,
                                                "the end step " + std::to_string(r.endStep) +
                                                    " does not follow the last recorded step " +
                                                    std::to_string(lastStep));
            next = Next::Done;
            continue;
        }
        if (type == kHeader || type == kStart) return bad("a second header or start volume" + at(offset));
        return bad("unknown record type " + std::to_string(type) + at(offset));
    }
    if (next == Next::Header || next == Next::Start)
        return RecordingResult::failure(RecordingError::Truncated,
                                        "the recording is truncated before its start volume");
    // Header, start volume and steps are intact here and only the end is absent, so this gets its
    // own error, distinct from a file cut inside a record.
    if (next != Next::Done)
        return RecordingResult::failure(RecordingError::NoEnd,
                                        "the recording has no end record (it was not closed)");
    out = std::move(r);
    return RecordingResult::success();
}

RecordingResult readRecordingFile(const std::string& path, const std::string& expectedDatasetVersion,
                                  Recording& out) {
    // a FIFO or a device would block the read or never end
    struct stat info {};
    // A path that stat() cannot find passes this test and is reported by the open below.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return RecordingResult::failure(RecordingError::NotFound, regularFileProblem(path, kMaxFileBytes));
    std::ifstream file(path, std::ios::binary);
    if (!file) return RecordingResult::failure(RecordingError::NotFound, "cannot open " + path);
    file.seekg(0, std::ios::end);
    // tellg() gives -1 when the seek failed, hence the signed type and the test before the value
    // is used as a size.
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size < 0 || !file) return RecordingResult::failure(RecordingError::NotFound, "cannot read " + path);
    if (static_cast<std::uint64_t>(size) > kMaxFileBytes)
        return RecordingResult::failure(RecordingError::TooLarge, path + " is too large for a recording");
    std::vector<std::uint8_t> bytes;
    // A size within the 4 GiB limit can still exceed the memory available; that becomes an
    // ordinary error result instead of an exception.
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return RecordingResult::failure(RecordingError::TooLarge, "not enough memory to read " + path);
    }
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        return RecordingResult::failure(RecordingError::NotFound, "cannot read " + path);
    // out is written only if the whole content is valid. The messages from the parser know no file
    // name, so the path is put in front.
    RecordingResult r = readRecording(bytes, expectedDatasetVersion, out);
    if (!r) r.message = path + ": " + r.message;
    return r;
}

StepCursor::StepCursor(const Recording& recording) : recording_(recording) {}

// Rebuilds one full input per call from the encoded payloads; steps that were not stored are not
// returned, only the number of each stored one.
bool StepCursor::next(RecordedStep& out) {
    const std::vector<std::uint8_t>& data = recording_.stepData;
    if (offset_ >= data.size()) return false;
    In in(std::span<const std::uint8_t>(data).subspan(offset_));
    // Starts from the prediction: groups missing from the mask keep the previous step's values.
    // Working on a copy leaves expected_ intact if decoding fails.
    StepInput input = expected_;
    std::uint64_t step = 0;
    std::uint32_t mask = 0;
    // checked by the reader; a hand-made Recording that fails here simply ends
    if (!decodeStep(in, input, step, mask)) {
        // Moving to the end makes each later call return false as well.
        offset_ = data.size();
        return false;
    }
    offset_ += in.pos();
    out.step = step;
    out.input = input;
    // This must be the same rule by which add() computes its expected_; if the two differed,
    // groups left out of a record would be rebuilt with wrong values.
    expected_ = input;
    expected_.clearImpulses();
    return true;
}

// Expands every step record to a full StepInput at once. StepCursor does the same one at a time
// when memory matters.
std::vector<RecordedStep> Recording::decodeSteps() const {
    std::vector<RecordedStep> steps;
    steps.reserve(stepRecords);
    StepCursor cursor(*this);
    RecordedStep s;
    while (cursor.next(s)) steps.push_back(s);
    return steps;
}

// ---- writing

void RecordingWriter::begin(const RecordingHeader& header) {
    // Everything before the first step is encoded without the lock, so a large start volume does
    // not hold up other callers.
    std::vector<std::uint8_t> start;
    Out o(start);
    o.bytes(kMagic.data(), kMagic.size());
    o.u32(kRecordingVersion);
    encodeHeaderRecord(header, start);
    encodeStartRecord(header.start, start);

    std::lock_guard lock(mutex_);
    // Anything recorded before is discarded, so begin() also restarts a recording that was still
    // active.
    chunks_.clear();
    size_ = 0;
    records_ = 0;
    lastStep_ = 0;
    anyStep_ = false;
    append(start.data(), start.size());
    // The offset of the first step record; bytesUpTo() starts its walk here.
    headerBytes_ = size_;
    // The first step is compared with a default-constructed StepInput. If it equals that, no
    // record is written for it.
    encodeGroups(StepInput(), expected_);
    active_ = true;
}

// Frees the recorded bytes. From here on add() returns false and bytesUpTo() returns nothing until
// the next begin().
void RecordingWriter::end() {
    std::lock_guard lock(mutex_);
    active_ = false;
    chunks_.clear();
    size_ = 0;
    records_ = 0;
    lastStep_ = 0;
    anyStep_ = false;
}

// The caller holds mutex_. Growing by fixed-size chunks means that bytes already written never
// move, so bytesUpTo() can copy them after it has released the lock.
void RecordingWriter::append(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        // A new chunk is needed only when size_ stands on a boundary and no chunk covers it yet.
        // Data that does not fit the current chunk is split, so a record may span two.
        const std::size_t inChunk = static_cast<std::size_t>(size_ % kChunkBytes);
        if (inChunk == 0 && size_ / kChunkBytes == chunks_.size())
            chunks_.push_back(std::make_unique<std::uint8_t[]>(kChunkBytes));
        const std::size_t take = std::min(n, kChunkBytes - inChunk);
        std::memcpy(chunks_[static_cast<std::size_t>(size_ / kChunkBytes)].get() + inChunk, data, take);
        size_ += take;
        data += take;
        n -= take;
    }
}

// Returns false for an inactive recording or a step not above the last one, and changes nothing
// then. True does not mean that a record was written, only that the step is accounted for.
bool RecordingWriter::add(std::uint64_t step, const StepInput& input) {
    std::lock_guard lock(mutex_);
    if (!active_ || (anyStep_ && step <= lastStep_)) return false;
    // The step counts as seen even when no record follows, so the order check covers unchanged
    // steps too.
    anyStep_ = true;
    lastStep_ = step;
    encodeGroups(input, scratch_);
    std::uint32_t mask = 0;
    // compared as bytes: a -0 or a NaN pattern must replay as it was
    for (int g = 0; g < kGroupCount; ++g) {
        // Groups are compared at their fixed offsets in the two encoded buffers; both were filled
        // by encodeGroups and have the same size.
        const std::size_t from = groupOffset(g);
        if (std::memcmp(scratch_.data() + from, expected_.data() + from,
                        kGroupBytes[static_cast<std::size_t>(g)]))
            mask |= 1u << g;
    }
    // An input equal to the prediction costs no bytes; its step number shows only as a gap between
    // the stored ones.
    if (mask != 0) {
        std::vector<std::uint8_t> record;
        // Room for the largest case, all groups changed, so building the record takes one
        // allocation.
        record.reserve(kRecordHeaderBytes + 12 + scratch_.size());
        Out o(record);
        putRecordHeader(o, kStep, 12 + maskBytes(mask));
        o.u64(step);
        o.u32(mask);
        for (int g = 0; g < kGroupCount; ++g)
            if (mask & (1u << g))
                o.bytes(scratch_.data() + groupOffset(g), kGroupBytes[static_cast<std::size_t>(g)]);
        append(record.data(), record.size());
        ++records_;
    }
    // The next prediction is this input after clearImpulses(). What that call resets is therefore
    // stored again for each step that carries it, and needs no record to return to its reset
    // value.
    StepInput next = input;
    next.clearImpulses();
    encodeGroups(next, expected_);
    return true;
}

// Takes the chunk pointers as an argument because the caller no longer holds the lock. from + n
// must not exceed the size noted together with them.
void RecordingWriter::copyOut(const std::vector<std::uint8_t*>& chunks, std::uint64_t from, std::uint8_t* to,
                              std::size_t n) const {
    while (n > 0) {
        const std::size_t inChunk = static_cast<std::size_t>(from % kChunkBytes);
        const std::size_t take = std::min(n, kChunkBytes - inChunk);
        std::memcpy(to, chunks[static_cast<std::size_t>(from / kChunkBytes)] + inChunk, take);
        from += take;
        to += take;
        n -= take;
    }
}

// Returns a complete file image that ends at endStep. The recording itself is not changed, so it
// can go on and be written again later.
std::vector<std::uint8_t> RecordingWriter::bytesUpTo(std::uint64_t endStep) const {
    std::vector<std::uint8_t*> chunks;
    std::uint64_t size = 0;
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        if (!active_) return {};
        chunks.reserve(chunks_.size());
        // Only pointers and the size are taken under the lock, which keeps add() from waiting for
        // the long copy. Bytes below that size are not rewritten while the recording grows;
        // begin() and end() free the chunks.
        for (const auto& c : chunks_) chunks.push_back(c.get());
        size = size_;
        // lastStep_ may belong to a step without a record. The walk below then finds nothing to
        // drop and keeps the full size.
        cut = anyStep_ && lastStep_ >= endStep;
    }
    if (cut) {
        // the caller's step count lags the recorded steps: walk the records to the first one past it
        std::uint64_t offset = headerBytes_;
        while (offset + kRecordHeaderBytes + 8 <= size) {
            // Record header plus step number, 20 bytes. They are copied out first because they may
            // straddle two chunks.
            std::array<std::uint8_t, kRecordHeaderBytes + 8> head;
            copyOut(chunks, offset, head.data(), head.size());
            In in(head);
            std::uint32_t type;
            std::uint64_t length, step;
            in.u32(type);
            in.u64(length);
            in.u64(step);
            // Steps ascend, so this record and all after it are dropped. With records for steps 5,
            // 9 and 12 and endStep 10, the image ends after step 9, as the reader's rule for the
            // end record demands.
            if (step >= endStep) break;
            offset += kRecordHeaderBytes + length;
        }
        size = std::min(size, offset);
    }
    // Holds the records kept; the end record is appended to this copy and never to the chunks.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    copyOut(chunks, 0, out.data(), out.size());
    Out o(out);
    putRecordHeader(o, kEnd, 8);
    o.u64(endStep);
    return out;
}

// Without an active recording there is an error instead of a file that holds nothing but an end
// record.
RecordingResult RecordingWriter::writeTo(const std::string& path, std::uint64_t endStep) const {
    if (!active()) return RecordingResult::failure(RecordingError::WriteFailed, "no recording to write");
    const std::vector<std::uint8_t> bytes = bytesUpTo(endStep);
    std::string error;
    if (!writeFileAtomically(path, bytes.data(), bytes.size(), &error))
        return RecordingResult::failure(RecordingError::WriteFailed, error);
    return RecordingResult::success();
}

// Counts stored step records, which can be fewer than the steps passed to add().
std::size_t RecordingWriter::recordCount() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Header, start volume and steps so far; the end record is not included since bytesUpTo() adds it.
std::uint64_t RecordingWriter::byteCount() const {
    std::lock_guard lock(mutex_);
    return size_;
}

// ---- the start volume

bool makeStartVolume(const VolumeData& volume, std::span<const std::uint8_t> datasetBone, StartVolume& out,
                     std::string* error) {
    const float* density = volume.density();
    const auto count = static_cast<std::size_t>(volume.voxelCount());
    // datasetBone must hold one byte per voxel in the same order as the densities, because both
    // are read with one index.
    if (!density || count == 0 || datasetBone.size() != count) {
        if (error)
            *error = "the volume (" + std::to_string(count) +
                     " voxels) does not match the data set's bone volume (" +
                     std::to_string(datasetBone.size()) + " bytes)";
        return false;
    }
    StartVolume s;
    s.dimX = volume.dimX();
    s.dimY = volume.dimY();
    s.dimZ = volume.dimZ();
    const auto& table = byteToValueTable();
    // Takes the half-open range [begin, end). The bytes come from the density for every voxel in
    // it, including equal ones inside a joined gap, so the run can be applied without looking at
    // the gap.
    auto flush = [&](std::size_t begin, std::size_t end) {
        s.runs.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)});
        for (std::size_t i = begin; i < end; ++i) s.bytes.push_back(valueToByte(density[i]));
    };
    bool open = false;
    std::size_t runBegin = 0, runEnd = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float d = density[i];
        const std::uint8_t b = valueToByte(d);
        // A density that does not survive the trip through its byte is also kept as a float. This
        // is independent of the runs: the byte may equal the data set's while the exact value
        // differs.
        if (std::bit_cast<std::uint32_t>(table[b]) != std::bit_cast<std::uint32_t>(d))
            s.exact.push_back({static_cast<std::uint32_t>(i), d});
        if (b == datasetBone[i]) continue;
        // i - runEnd is the number of equal voxels since the last differing one. With voxel 10
        // differing, runEnd is 11: a difference at 19 leaves a gap of 8 and is joined, one at 20
        // leaves 9 and starts a new run.
        if (open && i - runEnd <= kRunJoinGap) {
            runEnd = i + 1;
            continue;
        }
        if (open) flush(runBegin, runEnd);
        open = true;
        runBegin = i;
        runEnd = i + 1;
    }
    // The last run is still open when the loop ends; without this it would be lost.
    if (open) flush(runBegin, runEnd);
    out = std::move(s);
    return true;
}

bool applyStartVolume(const StartVolume& start, std::span<const std::uint8_t> datasetBone, VolumeData& volume,
                      std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    // The volume must already be loaded with the recording's dimensions; its densities are
    // overwritten in place.
    float* density = volume.density();
    const auto count = static_cast<std::uint64_t>(volume.voxelCount());
    if (!density || count == 0) return fail("no volume is loaded");
    if (start.dimX != volume.dimX() || start.dimY != volume.dimY() || start.dimZ != volume.dimZ())
        return fail("the recording's volume has " + std::to_string(start.dimX) + " x " +
                    std::to_string(start.dimY) + " x " + std::to_string(start.dimZ) +
                    " voxels, the data set " + std::to_string(volume.dimX()) + " x " +
                    std::to_string(volume.dimY()) + " x " + std::to_string(volume.dimZ()));
    if (datasetBone.size() != count)
        return fail("the data set's bone volume does not match its label volume");
    // All checks come before the first write, so a refused start volume leaves the densities
    // untouched. They are needed even after parseStart, since a StartVolume can also be built in
    // memory.
    std::uint64_t bytes = 0;
    for (const StartVolume::Run& r : start.runs) {
        if (std::uint64_t{r.offset} + r.length > count)
            return fail("a start volume run lies outside the volume");
        bytes += r.length;
    }
    if (bytes != start.bytes.size()) return fail("the start volume's runs do not match their bytes");
    for (const StartVolume::Exact& e : start.exact)
        if (e.index >= count) return fail("an exact start voxel lies outside the volume");

    const auto& table = byteToValueTable();
    // The order matters: the data set's values first, then the runs over them, and the exact
    // floats last, because the runs would otherwise put the rounded byte values back.
    for (std::size_t i = 0; i < count; ++i) density[i] = table[datasetBone[i]];
    // Advances through start.bytes across all runs; the sum check above guarantees that it stays
    // inside.
    std::size_t from = 0;
    for (const StartVolume::Run& r : start.runs)
        for (std::uint32_t k = 0; k < r.length; ++k) density[r.offset + k] = table[start.bytes[from++]];
    for (const StartVolume::Exact& e : start.exact) density[e.index] = e.value;
    return true;
}

// ---- files around the recording

std::string readDatasetVersion(const std::string& dataDir, std::string* error) {
    const std::string path = dataDir + "/" + kDatasetVersionFile;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "cannot open " + path;
        return {};
    }
    // At most 4096 bytes are read, and anything beyond is ignored. A shorter file makes read()
    // report failure, so gcount() decides how much text there is.
    std::string text(4096, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const auto first = text.find_first_not_of(" \t\r\n");
    // A file of nothing but blanks and line breaks counts as empty. An empty return value always
    // means failure, with the reason in *error.
    if (first == std::string::npos) {
        if (error) *error = path + " is empty";
        return {};
    }
    // Only the ends are trimmed; spaces or line breaks within the text remain part of the version.
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// "a/case.vd" becomes "a/case" plus the recording extension. Any other name, and ".vd" on its own,
// keeps its full text and gets the extension appended.
std::string recordingPathFor(const std::string& sessionPath) {
    if (sessionPath.size() > 3 && sessionPath.ends_with(".vd"))
        return sessionPath.substr(0, sessionPath.size() - 3) + kRecordingExtension;
    return sessionPath + kRecordingExtension;
}

namespace {

// surgery_YYYYMMDD_HHMMSS[_N].tsrrec -> (stamp, N); N is 1 without a suffix
bool autosaveKey(const std::string& name, std::string& stamp, unsigned long& n) {
    static const std::string prefix = "surgery_", suffix = kRecordingExtension;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    const std::string core = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The stamp is 15 characters: eight digits, an underscore at index 8, six digits. The length
    // is tested first so that core[8] exists.
    if (core.size() < 15 || core[8] != '_') return false;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (core[i] < '0' || core[i] > '9')) return false;
    stamp = core.substr(0, 15);
    n = 1;
    if (core.size() == 15) return true;
    // A suffix is an underscore and one to eight digits, which makes at most 24 characters and
    // keeps n far from overflow.
    if (core[15] != '_' || core.size() == 16 || core.size() > 24) return false;
    // The number is built digit by digit: "_12" gives 1, then 1 * 10 + 2 = 12.
    n = 0;
    for (std::size_t i = 16; i < core.size(); ++i) {
        if (core[i] < '0' || core[i] > '9') return false;
        n = n * 10 + static_cast<unsigned long>(core[i] - '0');
    }
    return true;
}

}  // namespace

// Creates the directory if needed, reserves a free name, writes the file and then deletes the
// oldest autosaves. Only the steps up to the write can fail the call.
RecordingResult writeAutosave(const std::string& dir, std::span<const std::uint8_t> bytes, std::time_t now,
                              std::string* writtenPath) {
    namespace fs = std::filesystem;
    auto fail = [](const std::string& text) {
        return RecordingResult::failure(RecordingError::WriteFailed, text);
    };
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir + ": " + ec.message());

    std::tm local{};
    // Local time, so the same stamp can occur twice when clocks are set back; the numbered suffix
    // below keeps such names apart.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string base = (fs::path(dir) / (std::string("surgery_") + stamp)).string();
    // the name is reserved by creating it exclusively, so that two writers never share one
    std::string path;
    // The first try has no suffix, later ones get _2, _3 and so on. The loop ends as soon as a
    // name has been reserved.
    for (int n = 1; n <= 10000 && path.empty(); ++n) {
        const std::string candidate = base + (n == 1 ? "" : "_" + std::to_string(n)) + kRecordingExtension;
        // O_EXCL makes the existence check and the creation one step. The empty file only holds
        // the name until the real content replaces it.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
        } else if (errno != EEXIST) {
            return fail("cannot create " + candidate + ": " + std::strerror(errno));
        }
    }
    if (path.empty()) return fail("no free autosave name in " + dir);
    std::string error;
    if (!writeFileAtomically(path, bytes.data(), bytes.size(), &error)) {
        // Removes the empty placeholder, which would otherwise stay behind and look like an
        // autosave.
        fs::remove(path, ec);
        return fail(error);
    }
    // Set before the cleanup: the recording is stored by now, and errors while deleting old files
    // are ignored.
    if (writtenPath) *writtenPath = path;

    struct Entry {
        std::string stamp;
        unsigned long n;
        fs::path path;
    };
    std::vector<Entry> older;
    const std::string written = fs::path(path).filename().string();
    // If the directory cannot be opened, ec is set and the loop has no entries, so nothing is
    // deleted.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        // Only regular files whose names fit the autosave pattern become candidates for deletion;
        // other files in the directory are left alone.
        Entry entry{{}, 0, e.path()};
        if (name != written && e.is_regular_file(ec) && autosaveKey(name, entry.stamp, entry.n))
            older.push_back(std::move(entry));
    }
    // the file just written counts as the newest even when the clock went back
    if (older.size() >= static_cast<std::size_t>(kAutosavesKept)) {
        // Stamps are digits of fixed width, so text order is time order. The suffix is compared as
        // a number, which puts _10 after _2.
        std::sort(older.begin(), older.end(), [](const Entry& a, const Entry& b) {
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.n < b.n;
        });
        // The new file takes one of the kept places. With a limit of 5 and 7 older files, 7 - 4 =
        // 3 are removed and 4 remain beside the new one.
        const std::size_t excess = older.size() - (kAutosavesKept - 1);
        for (std::size_t i = 0; i < excess; ++i) fs::remove(older[i].path, ec);
    }
    return RecordingResult::success();
}

}  // namespace tsr
