/*
 * Reads and writes volume files: a header of five little-endian 32-bit integers, then the voxel
 * bytes. Parsing from memory and reading from disk take the same path: decode the header, check it
 * against the bytes really present, reserve the payload, and fill in the result last. A failure
 * therefore leaves a zero header and payload size, though the buffer is kept for the next file.
 * Writing builds the whole image in memory and hands it over in one atomic write. The allocator
 * for large arrays lives here as well.
 */
#include "volume/VolumeFile.h"

#include "loaders/FileReading.h"
#include "settings/AtomicFile.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>
#include <vector>

namespace tsr {

namespace {

// Assembled from unsigned bytes, so the result does not depend on the host's byte order. FF FF FF
// FF gives -1, which is why header fields need checks for negative values.
std::int32_t readInt32LE(const std::uint8_t* p) {
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(u);
}

void writeInt32LE(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Decodes without judging: the fields may hold anything until checkVolumeHeader has accepted them.
VolumeHeader decodeHeader(const std::uint8_t* p) {
    VolumeHeader h;
    h.dimX = readInt32LE(p);
    h.dimY = readInt32LE(p + 4);
    h.dimZ = readInt32LE(p + 8);
    h.bytesPerVoxel = readInt32LE(p + 12);
    h.payloadLength = readInt32LE(p + 16);
    return h;
}

VolumeResult badHeader(const std::string& text) {
    return VolumeResult::failure(VolumeError::BadHeader, text);
}

// After a failed read the kept buffer may hold old or partial bytes; payloadSize, not the pointer,
// tells how many are valid.
void clearKeepingBuffer(VolumeFileData& out) {
    out.header = VolumeHeader{};
    out.payloadSize = 0;
}

// Uninitialised on purpose (the read fills every byte); a big enough buffer is reused, which
// spares the kernel zeroing fresh pages for every file of a start-up.
bool reservePayload(VolumeFileData& out, std::size_t size) {
    if (out.payload && out.payloadCapacity >= size) return true;
    // The old buffer goes first so that both are never held at once, and the capacity drops to 0
    // with it, so a failed allocation cannot leave a capacity without memory.
    out.payload.reset();
    out.payloadCapacity = 0;
    out.payload = makeLargeArray<std::uint8_t>(size);
    if (!out.payload) return false;
    out.payloadCapacity = size;
    return true;
}

}  // namespace

// One deleter serves all sizes, since malloc, calloc and aligned_alloc memory all go back through
// free.
void LargeFree::operator()(void* p) const {
    std::free(p);
}

void* allocateLarge(std::size_t bytes, bool zeroed) {
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    // A request for 0 bytes still allocates 1, because callers take null as out of memory.
    if (bytes < hugePage) return zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    // aligned_alloc gets a multiple of the alignment: 5 MiB becomes 6 MiB.
    const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* p = std::aligned_alloc(hugePage, rounded);
    if (!p) return nullptr;
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages the memory works the same
    // Clearing comes after the advice, so the first touch of the pages can already use huge ones.
    // The rounded-up tail is not cleared.
    if (zeroed) std::memset(p, 0, bytes);
    return p;
}

const std::array<float, 256>& byteToValueTable() {
    // Built once on first use; the loaders then do a lookup per voxel instead of a conversion.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[static_cast<std::size_t>(b)] = byteToValue(static_cast<std::uint8_t>(b));
        return t;
    }();
    return table;
}

// The limit is the largest int32, the most the header's payload length can hold. 256 x 256 x 512
// gives 33554432, while 2048 x 1024 x 1024 is one over the limit and gives -1. Testing x * y
// before multiplying by z keeps the 64-bit product from overflowing.
std::int64_t checkedVoxelCount(std::int64_t x, std::int64_t y, std::int64_t z) {
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    if (x <= 0 || y <= 0 || z <= 0 || x > limit || y > limit || z > limit) return -1;
    const std::int64_t xy = x * y;  // < 2^62
    if (xy > limit) return -1;
    const std::int64_t xyz = xy * z;
    return xyz > limit ? -1 : xyz;
}

VolumeResult checkVolumeHeader(const VolumeHeader& h, std::uint64_t bytesAfterHeader, HeaderCheck check,
                               std::size_t minPayload) {
    std::ostringstream why;
    // Must precede the cast below, which would turn -1 into a huge unsigned length.
    if (h.payloadLength < 0) {
        why << "negative payload length " << h.payloadLength;
        return badHeader(why.str());
    }
    const auto payload = static_cast<std::uint64_t>(h.payloadLength);
    // Dimensions demands a payload of exactly x * y * z bytes. Session skips the dimensions and
    // only needs minPayload bytes, so a longer payload passes.
    if (check == HeaderCheck::Dimensions) {
        const std::int64_t count = checkedVoxelCount(h.dimX, h.dimY, h.dimZ);
        if (count < 0) {
            why << "dimensions " << h.dimX << " x " << h.dimY << " x " << h.dimZ
                << " are not positive or too large";
            return badHeader(why.str());
        }
        if (static_cast<std::uint64_t>(count) != payload) {
            why << "payload length " << payload << " does not match the " << count << " voxels of " << h.dimX
                << " x " << h.dimY << " x " << h.dimZ;
            return badHeader(why.str());
        }
    } else if (payload < minPayload) {
        why << "payload of " << payload << " bytes is shorter than the " << minPayload
            << " voxels of the volume";
        return badHeader(why.str());
    }
    // Checked before any payload is allocated, so a short file with a huge stated length is turned
    // down cheaply. Extra bytes after the payload are accepted.
    if (payload > bytesAfterHeader) {
        why << "payload length " << payload << " exceeds the " << bytesAfterHeader
            << " bytes after the header";
        return badHeader(why.str());
    }
    return VolumeResult::success();
}

VolumeResult parseVolumeFile(std::span<const std::uint8_t> file, VolumeFileData& out, HeaderCheck check,
                             std::size_t minPayload) {
    clearKeepingBuffer(out);
    // Also keeps the subtraction of the header size below from wrapping around.
    if (file.size() < kVolumeHeaderSize) {
        return badHeader("file of " + std::to_string(file.size()) + " bytes is shorter than the header");
    }
    const VolumeHeader header = decodeHeader(file.data());
    VolumeResult checked = checkVolumeHeader(header, file.size() - kVolumeHeaderSize, check, minPayload);
    if (!checked) return checked;
    const auto size = static_cast<std::size_t>(header.payloadLength);
    if (!reservePayload(out, size)) {
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the payload");
    }
    std::memcpy(out.payload.get(), file.data() + kVolumeHeaderSize, size);
    out.header = header;
    out.payloadSize = size;
    return VolumeResult::success();
}

VolumeResult readVolumeFile(const std::string& path, VolumeFileData& out, HeaderCheck check,
                            std::size_t minPayload) {
    clearKeepingBuffer(out);
    ReadOnlyFile file;
    std::string why;
    // Every failure to open is reported as NotFound, not just a missing path; the message carries
    // the actual reason.
    if (!file.open(path, kMaxVolumeFileBytes, &why)) return VolumeResult::failure(VolumeError::NotFound, why);
    const std::uint64_t fileSize = file.size();
    std::uint8_t raw[kVolumeHeaderSize];
    if (fileSize < kVolumeHeaderSize ||
        file.read(raw, kVolumeHeaderSize) != std::int64_t{kVolumeHeaderSize}) {
        return badHeader("file of " + std::to_string(fileSize) + " bytes is shorter than the header");
    }
    const VolumeHeader header = decodeHeader(raw);
    VolumeResult checked = checkVolumeHeader(header, fileSize - kVolumeHeaderSize, check, minPayload);
    if (!checked) return checked;
    const auto size = static_cast<std::size_t>(header.payloadLength);
    if (!reservePayload(out, size)) {
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the payload");
    }
    // The size check relied on the length seen at opening, so the read itself can still come up
    // short. The header is not yet stored then, and the result stays empty.
    if (file.read(out.payload.get(), size) != static_cast<std::int64_t>(size)) {
        return badHeader("file ended before its payload of " + std::to_string(size) + " bytes");
    }
    out.header = header;
    out.payloadSize = size;
    return VolumeResult::success();
}

VolumeResult writeVolumeFile(const std::string& path, int dimX, int dimY, int dimZ,
                             std::span<const std::uint8_t> voxels) {
    const std::int64_t count = checkedVoxelCount(dimX, dimY, dimZ);
    // The voxel count must equal the product of the dimensions, so a written file also passes the
    // Dimensions check when read back.
    if (count < 0 || static_cast<std::uint64_t>(count) != voxels.size()) {
        return VolumeResult::failure(VolumeError::WriteFailed, "no voxels to write to " + path);
    }
    // one buffer through the byte writer, which reports the system's reason (a full disk) on failure
    std::vector<std::uint8_t> file;
    try {
        file.resize(kVolumeHeaderSize + voxels.size());
    } catch (const std::bad_alloc&) {
        return VolumeResult::failure(VolumeError::OutOfMemory, "cannot allocate the image of " + path);
    }
    writeInt32LE(file.data(), dimX);
    writeInt32LE(file.data() + 4, dimY);
    writeInt32LE(file.data() + 8, dimZ);
    writeInt32LE(file.data() + 12, 1);
    // The cast cannot lose anything: checkedVoxelCount has capped the count at the int32 maximum.
    writeInt32LE(file.data() + 16, static_cast<std::int32_t>(count));
    std::memcpy(file.data() + kVolumeHeaderSize, voxels.data(), voxels.size());
    std::string error;
    if (!writeFileAtomically(path, file.data(), file.size(), &error)) {
        return VolumeResult::failure(VolumeError::WriteFailed, error);  // it names the path
    }
    return VolumeResult::success();
}

}  // namespace tsr
