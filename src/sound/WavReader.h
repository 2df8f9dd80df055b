#pragma once

#include <string>

namespace tsr {

/// Fills the OpenAL buffer from a WAV file (mono or stereo; 8-bit, 16-bit or float samples).
/// True only when the file decoded and OpenAL raised no error; otherwise `error` says why.
/// Float data is converted to 16-bit where OpenAL lacks float buffers. The caller holds the AL lock.
bool loadWavIntoBuffer(const std::string& path, unsigned int buffer, std::string* error = nullptr);

}  // namespace tsr
