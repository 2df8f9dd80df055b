#pragma once
// Small volume and DDS files written by the volume tests, and a log that the tests can read back.
#include "settings/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tsr::test {

inline void appendInt32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// A volume file with an arbitrary header and payload (the header is not made consistent).
inline void writeRawVolume(const std::string& path, std::int32_t x, std::int32_t y, std::int32_t z,
                           std::int32_t payloadLength, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> bytes;
    for (std::int32_t v : {x, y, z, 1, payloadLength}) appendInt32(bytes, v);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    writeBytes(path, bytes);
}

/// A consistent volume file whose voxel (x, y, z) holds byte f(x, y, z).
inline void writeVolume(const std::string& path, int dx, int dy, int dz,
                        const std::function<std::uint8_t(int, int, int)>& f) {
    std::vector<std::uint8_t> payload;
    payload.reserve(static_cast<std::size_t>(dx) * dy * dz);
    for (int z = 0; z < dz; ++z)
        for (int y = 0; y < dy; ++y)
            for (int x = 0; x < dx; ++x) payload.push_back(f(x, y, z));
    writeRawVolume(path, dx, dy, dz, static_cast<std::int32_t>(payload.size()), payload);
}

/// A DDS volume of S3TC blocks (fourCC "DXT1" or "DXT5"), every block the same bytes.
inline void writeDdsVolume(const std::string& path, int width, int height, int depth, const char* fourCC) {
    const bool dxt1 = std::string(fourCC) == "DXT1";
    const int blockBytes = dxt1 ? 8 : 16;
    const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
    std::vector<std::uint8_t> bytes = {'D', 'D', 'S', ' '};
    const std::int32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | 0x800000;  // caps..linear size, depth
    for (std::int32_t v : {124, flags, height, width, blocks * blockBytes, depth, 0}) appendInt32(bytes, v);
    for (int i = 0; i < 11; ++i) appendInt32(bytes, 0);
    appendInt32(bytes, 32);   // pixel format size
    appendInt32(bytes, 0x4);  // DDPF_FOURCC
    bytes.insert(bytes.end(), fourCC, fourCC + 4);
    for (int i = 0; i < 5; ++i) appendInt32(bytes, 0);
    appendInt32(bytes, 0x1000 | 0x8);  // DDSCAPS_TEXTURE | DDSCAPS_COMPLEX
    appendInt32(bytes, 0x200000);      // DDSCAPS2_VOLUME
    for (int i = 0; i < 3; ++i) appendInt32(bytes, 0);
    // an opaque mid-grey block
    const std::vector<std::uint8_t> dxt1Block = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    std::vector<std::uint8_t> block = dxt1Block;
    if (!dxt1) block.insert(block.begin(), {255, 255, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < blocks * depth; ++i) bytes.insert(bytes.end(), block.begin(), block.end());
    writeBytes(path, bytes);
}

/// Installs a log writing to files of its own for one test; text() returns what was logged.
class CapturedLog {
public:
    explicit CapturedLog(const std::string& name)
        : path_(name + "_log.txt"), log_(std::make_unique<Log>(path_, name + "_shader_log.txt")) {
        Log::setInstanceForTesting(log_.get());
    }
    ~CapturedLog() { Log::setInstanceForTesting(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text() const {
        std::ifstream file(path_);
        std::stringstream s;
        s << file.rdbuf();
        return s.str();
    }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }

private:
    std::string path_;
    std::unique_ptr<Log> log_;
};

}  // namespace tsr::test
