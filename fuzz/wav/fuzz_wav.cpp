// WAV decoding from arbitrary bytes: never crashes, and what it accepts is self-consistent.
#include "sound/WavDecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tsr::PcmData pcm;
    if (!tsr::decodeWav(data, size, pcm)) return 0;
    // These defaults describe Mono16, so each case overrides only what differs from it.
    std::size_t bytesPerSample = 2;
    int channels = 1;
    switch (pcm.format) {
    case tsr::PcmFormat::Mono8: bytesPerSample = 1; break;
    case tsr::PcmFormat::Stereo8: bytesPerSample = 1, channels = 2; break;
    case tsr::PcmFormat::Mono16: break;
    case tsr::PcmFormat::Stereo16: channels = 2; break;
    case tsr::PcmFormat::MonoFloat: bytesPerSample = 4; break;
    case tsr::PcmFormat::StereoFloat: bytesPerSample = 4, channels = 2; break;
    }
    // A frame holds one sample per channel, so 100 Stereo16 frames must come with exactly 100 * 2
    // * 2 = 400 bytes. Accepted audio also needs a positive rate and at least one frame.
    if (pcm.sampleRate <= 0 || pcm.frames == 0 || pcm.bytes.size() != pcm.frames * channels * bytesPerSample) std::abort();
    return 0;
}
