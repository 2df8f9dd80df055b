/*
 * Decodes a WAV file and uploads it into an existing OpenAL buffer, first turning float samples
 * into 16-bit where the float extension is absent. Success is judged by the OpenAL error state
 * after the upload.
 */
#include "sound/WavReader.h"

#include "sound/WavDecoder.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <cstring>

namespace tsr {

namespace {

ALenum alFormat(PcmFormat f) {
    switch (f) {
        case PcmFormat::Mono8:
            return AL_FORMAT_MONO8;
        case PcmFormat::Mono16:
            return AL_FORMAT_MONO16;
        case PcmFormat::MonoFloat:
            return AL_FORMAT_MONO_FLOAT32;
        case PcmFormat::Stereo8:
            return AL_FORMAT_STEREO8;
        case PcmFormat::Stereo16:
            return AL_FORMAT_STEREO16;
        case PcmFormat::StereoFloat:
            return AL_FORMAT_STEREO_FLOAT32;
    }
    return AL_FORMAT_MONO16;
}

bool isFloat(PcmFormat f) {
    return f == PcmFormat::MonoFloat || f == PcmFormat::StereoFloat;
}

// Without float buffers in the implementation, float samples go in as 16-bit.
void floatTo16(PcmData& pcm) {
    const std::size_t n = pcm.bytes.size() / sizeof(float);
    std::vector<std::uint8_t> out(n * sizeof(short));
    for (std::size_t i = 0; i < n; ++i) {
        float v;
        // Copied through memcpy because the byte vector does not hold float objects.
        std::memcpy(&v, pcm.bytes.data() + i * sizeof(float), sizeof v);
        // NaN fails both comparisons of the clamp below, and converting it to short would be
        // undefined.
        if (!(v == v)) v = 0.0f;  // NaN
        v = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
        // Truncates towards zero: 0.5 becomes 16383, and -1 becomes -32767.
        const short s = static_cast<short>(v * 32767.0f);
        std::memcpy(out.data() + i * sizeof s, &s, sizeof s);
    }
    pcm.bytes = std::move(out);
    pcm.format = pcm.format == PcmFormat::MonoFloat ? PcmFormat::Mono16 : PcmFormat::Stereo16;
}

}  // namespace

bool loadWavIntoBuffer(const std::string& path, unsigned int buffer, std::string* error) {
    PcmData pcm;
    if (!decodeWavFile(path, pcm, error)) return false;
    if (isFloat(pcm.format) && !alIsExtensionPresent("AL_EXT_FLOAT32")) floatTo16(pcm);
    alGetError();  // start from a clean error state
    // OpenAL copies the data, so pcm may go when the function returns. The size fits ALsizei: the
    // sample cap in 4-byte floats is 230,400,000 bytes.
    alBufferData(buffer, alFormat(pcm.format), pcm.bytes.data(), static_cast<ALsizei>(pcm.bytes.size()),
                 pcm.sampleRate);
    const ALenum status = alGetError();
    if (status != AL_NO_ERROR) {
        if (error) *error = std::string("OpenAL error ") + (alGetString(status) ? alGetString(status) : "");
        return false;
    }
    return true;
}

}  // namespace tsr
