#pragma once
// The volume file layout (five little-endian int32: dim x, dim y, dim z, bytes per voxel,
// payload length; then the payload, x fastest), the byte <-> value conversion and the checked
// raw reader and writer every volume operation goes through.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace tsr {

/// Scale of a stored byte: the single-precision constant 0x3B808081, slightly above 1/255, so that
/// byte -> value -> byte returns every byte unchanged.
inline constexpr float kByteToValue = 0.003921569f;

constexpr float byteToValue(std::uint8_t b) {
    return static_cast<float>(b) * kByteToValue;
}

/// value * 255 truncated toward zero; values outside [0, 1] saturate to 0 or 255 instead of
/// wrapping (a value of 256/255 would otherwise become byte 0).
constexpr std::uint8_t valueToByte(float v) {
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) return 0;  // also NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

/// The 256-entry byte -> value table used by the bulk conversions.
const std::array<float, 256>& byteToValueTable();

inline constexpr std::size_t kVolumeHeaderSize = 20;

struct VolumeHeader {
    std::int32_t dimX = 0;
    std::int32_t dimY = 0;
    std::int32_t dimZ = 0;
    std::int32_t bytesPerVoxel = 1;  // 1 in every file written; not interpreted on reading
    std::int32_t payloadLength = 0;
};

/// Why a volume operation failed.
enum class VolumeError {
    None,
    NotFound,      // the file cannot be opened
    BadHeader,     // the header disagrees with itself or with the file length
    SizeMismatch,  // the file's dimensions differ from the store's
    NoVolume,      // the operation needs a loaded volume
    OutOfMemory,
    WriteFailed,
};

/// Outcome of a volume operation: success, or the error with a message a caller can show.
struct VolumeResult {
    VolumeError error = VolumeError::None;
    std::string message;

    bool ok() const { return error == VolumeError::None; }
    explicit operator bool() const { return ok(); }
    static VolumeResult success() { return {}; }
    static VolumeResult failure(VolumeError e, std::string text) { return {e, std::move(text)}; }
};

/// Frees storage from allocateLarge.
struct LargeFree {
    void operator()(void* p) const;
};
template <class T>
using LargeArray = std::unique_ptr<T[], LargeFree>;

/// Storage for a volume-sized array: huge pages where the system offers them, so that filling
/// 128 MiB does not take tens of thousands of page faults. Uninitialised unless zeroed; null on failure.
void* allocateLarge(std::size_t bytes, bool zeroed);

template <class T>
LargeArray<T> makeLargeArray(std::size_t count, bool zeroed = false) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) return LargeArray<T>();
    return LargeArray<T>(static_cast<T*>(allocateLarge(count * sizeof(T), zeroed)));
}

/// X*Y*Z as a voxel count, or -1 when a dimension is not positive or the product exceeds int32.
std::int64_t checkedVoxelCount(std::int64_t x, std::int64_t y, std::int64_t z);

/// A volume file read into memory: its header and payloadSize (= payloadLength) payload bytes.
/// Reading into the same object again reuses its buffer when it is large enough.
struct VolumeFileData {
    VolumeHeader header;
    LargeArray<std::uint8_t> payload;
    std::size_t payloadSize = 0;
    std::size_t payloadCapacity = 0;
};

/// How a reader checks the header against the file.
enum class HeaderCheck {
    Dimensions,  // positive dimensions whose voxel count equals the payload length
    Session,     // dimensions ignored; the payload must hold at least minPayload bytes
};

/// Checks a header against the bytes that follow it in the file; the message says what is wrong.
VolumeResult checkVolumeHeader(const VolumeHeader& header, std::uint64_t bytesAfterHeader, HeaderCheck check,
                               std::size_t minPayload = 0);

/// Parses a whole file image (header and payload) with the same checks as readVolumeFile.
VolumeResult parseVolumeFile(std::span<const std::uint8_t> file, VolumeFileData& out, HeaderCheck check,
                             std::size_t minPayload = 0);

/// Reads a volume file with one read of the payload after checking the header against the file
/// length; on failure out holds no payload (payloadSize 0) and a refused header allocated nothing.
VolumeResult readVolumeFile(const std::string& path, VolumeFileData& out, HeaderCheck check,
                            std::size_t minPayload = 0);

/// Writes a volume file of 1 byte per voxel (voxels.size() must equal dimX*dimY*dimZ) atomically:
/// on failure the previous file is kept.
VolumeResult writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                             std::span<const std::uint8_t> voxels);

}  // namespace tsr
