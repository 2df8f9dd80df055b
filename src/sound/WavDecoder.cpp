/*
 * Decodes WAV data to interleaved PCM through libsndfile, which reads from memory by way of the
 * callbacks on MemoryFile. decodeWavFile() loads the whole file and passes its bytes to
 * decodeWav(), which checks the header, lets readAll() collect the samples as float or 16-bit, and
 * packs them into bytes. The caller's PcmData is assigned in the last step, so a failed decode
 * leaves it as it was.
 */
#include "sound/WavDecoder.h"

#include "loaders/FileReading.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace tsr {

namespace {

// Borrows the bytes. The callbacks keep position between 0 and size, which lets memRead() subtract
// without further checks.
struct MemoryFile {
    const std::uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memLength(void* user) {
    return static_cast<MemoryFile*>(user)->size;
}

// A target past the end is pulled back to it, and one before the start fails without moving. With
// a size of 100, SEEK_END and -10 give 90, and SEEK_END and 20 give 100. The test against the
// maximum comes before the addition, because signed overflow would be undefined.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = f->position;
    if (whence == SEEK_END) base = f->size;
    if (offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) return -1;
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    f->position = std::min(target, f->size);
    return f->position;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0) return 0;
    // Near the end the read is cut short: with 10 bytes left, a request for 20 returns 10 and the
    // next one 0.
    const sf_count_t n = std::min(count, f->size - f->position);
    if (n <= 0) return 0;
    std::memcpy(ptr, f->data + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) {
    return 0;  // read-only
}

sf_count_t memTell(void* user) {
    return static_cast<MemoryFile*>(user)->position;
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Returns false so that callers can report and leave in one statement; a null error drops the
// reason.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Reads blocks until the end of the data instead of trusting the header's frame count.
template <typename Sample, typename ReadFn>
bool readAll(SNDFILE* file, int channels, ReadFn read, std::vector<Sample>& samples, std::string* error) {
    constexpr sf_count_t kBlockFrames = 4096;
    std::vector<Sample> block(static_cast<std::size_t>(kBlockFrames) * channels);
    for (;;) {
        const sf_count_t got = read(file, block.data(), kBlockFrames);
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got) * channels;
        // Checked before the insert, so samples never grows beyond the cap even if the data runs
        // on.
        if (samples.size() + n > kMaxPcmSamples) return fail(error, "sound is too long");
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        // A short block counts as the end: 10000 frames arrive as 4096, 4096 and 1808. An exact
        // multiple of 4096 takes one more read, which returns 0.
        if (got < kBlockFrames) break;
    }
    // A read error ends the loop just like the end of the data, so it has to be told apart here;
    // otherwise a truncated sound would pass as complete.
    if (sf_error(file) != SF_ERR_NO_ERROR) return fail(error, sf_strerror(file));
    if (samples.empty()) return fail(error, "no samples");
    return true;
}

}  // namespace

bool decodeWav(const std::uint8_t* data, std::size_t size, PcmData& out, std::string* error) {
    if (!data || size == 0) return fail(error, "empty file");
    if (size > static_cast<std::size_t>(std::numeric_limits<sf_count_t>::max()))
        return fail(error, "file too large");
    // Declared before file so that it outlives the handle, which uses it through the callbacks
    // until sf_close().
    MemoryFile mem{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open_virtual(&io, SFM_READ, &info, &mem));
    // With no handle to ask, a null argument makes libsndfile report why the open failed.
    if (!file) return fail(error, sf_strerror(nullptr));

    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return fail(error, "not a WAV file");
    if (info.channels != 1 && info.channels != 2)
        return fail(error, "unsupported channel count " + std::to_string(info.channels));
    if (info.samplerate <= 0) return fail(error, "invalid sample rate");

    const bool stereo = info.channels == 2;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    PcmData result;
    result.sampleRate = info.samplerate;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        std::vector<float> samples;
        if (!readAll<float>(file.get(), info.channels, sf_readf_float, samples, error)) return false;
        result.format = stereo ? PcmFormat::StereoFloat : PcmFormat::MonoFloat;
        result.bytes.resize(samples.size() * sizeof(float));
        std::memcpy(result.bytes.data(), samples.data(), result.bytes.size());
        result.frames = samples.size() / info.channels;
    } else {
        std::vector<short> samples;
        if (!readAll<short>(file.get(), info.channels, sf_readf_short, samples, error)) return false;
        result.frames = samples.size() / info.channels;
        if (sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8) {
            result.format = stereo ? PcmFormat::Stereo8 : PcmFormat::Mono8;
            result.bytes.resize(samples.size());
            // libsndfile scales 8-bit samples into the high byte of a short, so the shift undoes
            // that and 128 restores the unsigned form: a stored byte of 200 reads as 72 * 256 =
            // 18432, shifts back to 72 and ends as 200.
            for (std::size_t i = 0; i < samples.size(); ++i)
                result.bytes[i] = static_cast<std::uint8_t>((samples[i] >> 8) + 128);
        } else {
            result.format = stereo ? PcmFormat::Stereo16 : PcmFormat::Mono16;
            result.bytes.resize(samples.size() * sizeof(short));
            std::memcpy(result.bytes.data(), samples.data(), result.bytes.size());
        }
    }
    out = std::move(result);
    return true;
}

// The limit allows 8 bytes per sample, enough for 64-bit float data at the cap: 57,600,000 * 8 +
// 1,048,576 = 461,848,576 bytes.
bool decodeWavFile(const std::string& path, PcmData& out, std::string* error) {
    // generous: 16-bit stereo at the sample cap, plus headers
    constexpr std::uint64_t maxBytes = std::uint64_t{kMaxPcmSamples} * 8 + (1u << 20);
    std::string bytes;
    std::string why;
    if (!readWholeFile(path, bytes, maxBytes, &why)) return fail(error, why);
    if (bytes.empty()) return fail(error, path + " is empty");
    return decodeWav(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out, error);
}

}  // namespace tsr
