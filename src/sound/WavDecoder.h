#pragma once
// WAV decoding to PCM samples on libsndfile, independent of any audio or graphics library.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tsr {

/// Sample layout of decoded PCM data.
enum class PcmFormat { Mono8, Mono16, MonoFloat, Stereo8, Stereo16, StereoFloat };

/// Interleaved samples: unsigned 8-bit, signed 16-bit or 32-bit float, as `format` says.
struct PcmData {
    PcmFormat format = PcmFormat::Mono16;
    int sampleRate = 0;
    std::size_t frames = 0;
    std::vector<std::uint8_t> bytes;
};

/// Largest number of samples (frames × channels) a sound may hold: 10 minutes of stereo at 48 kHz.
inline constexpr std::size_t kMaxPcmSamples = std::size_t(48000) * 2 * 600;

/// Decodes a WAV file held in memory. 8-bit data stays 8-bit, float and double become float,
/// every other encoding 16-bit. False with the reason in `error` for anything else.
bool decodeWav(const std::uint8_t* data, std::size_t size, PcmData& out, std::string* error = nullptr);
/// Reads and decodes a WAV file.
bool decodeWavFile(const std::string& path, PcmData& out, std::string* error = nullptr);

}  // namespace tsr
