// WAV decoding: every sample layout maps to its PCM format; broken and hostile files are refused cleanly.
#include "SoundFixtures.h"

#include "loaders/SpecialFiles.h"
#include "sound/WavDecoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tsr::test {
namespace {

// Each row writes a tone in one sample layout and expects the format it decodes to. Layouts with
// no PCM format of their own change width: doubles become 4-byte floats, while 24-bit and ADPCM
// samples become 16-bit.
TEST(WavDecoder, MapsChannelsAndSampleTypes) {
    struct Case {
        int format, channels;
        PcmFormat expected;
        std::size_t bytesPerFrame;
    } cases[] = {
        {SF_FORMAT_PCM_U8, 1, PcmFormat::Mono8, 1},     {SF_FORMAT_PCM_U8, 2, PcmFormat::Stereo8, 2},
        {SF_FORMAT_PCM_16, 1, PcmFormat::Mono16, 2},    {SF_FORMAT_PCM_16, 2, PcmFormat::Stereo16, 4},
        {SF_FORMAT_FLOAT, 1, PcmFormat::MonoFloat, 4},  {SF_FORMAT_FLOAT, 2, PcmFormat::StereoFloat, 8},
        {SF_FORMAT_DOUBLE, 1, PcmFormat::MonoFloat, 4}, {SF_FORMAT_PCM_24, 2, PcmFormat::Stereo16, 4},
        {SF_FORMAT_IMA_ADPCM, 1, PcmFormat::Mono16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << std::hex << c.format << " channels " << c.channels);
        ASSERT_FALSE(writeTone("tone.wav", 500.0, 0.25, c.format, c.channels, 8000).empty());
        PcmData pcm;
        std::string error;
        ASSERT_TRUE(decodeWavFile("tone.wav", pcm, &error)) << error;
        EXPECT_EQ(pcm.format, c.expected);
        EXPECT_EQ(pcm.sampleRate, 8000);
        // A quarter of a second at 8000 Hz is 2000 frames, counted per channel group and not per
        // sample.
        EXPECT_NEAR(static_cast<double>(pcm.frames), 2000.0, 64.0);  // ADPCM pads its last block
        // Ties the buffer size to the decoded format, not the file's: 2000 frames of 24-bit stereo
        // give 2000 * 4 = 8000 bytes.
        EXPECT_EQ(pcm.bytes.size(), pcm.frames * c.bytesPerFrame);
    }
    // 8-bit data is unsigned around 128; a sine's peak lands near 128 + 64
    writeTone("tone.wav", 500.0, 0.25, SF_FORMAT_PCM_U8, 1, 8000);
    PcmData pcm;
    ASSERT_TRUE(decodeWavFile("tone.wav", pcm));
    EXPECT_NEAR(*std::max_element(pcm.bytes.begin(), pcm.bytes.end()), 192, 2);
    EXPECT_NEAR(*std::min_element(pcm.bytes.begin(), pcm.bytes.end()), 64, 2);
}

TEST(WavDecoder, RefusesWhatItCannotPlay) {
    writeTone("tone.wav", 500.0, 0.1, SF_FORMAT_PCM_16, 1, 8000);
    const std::string good = readFile("tone.wav");
    writeTone("three.wav", 500.0, 0.1, SF_FORMAT_PCM_16, 3, 8000);
    writeTone("tone.aiff", 500.0, 0.1, SF_FORMAT_PCM_16, 1, 8000, SF_FORMAT_AIFF);
    // A plain PCM WAV header is 12 bytes of RIFF, 24 of format chunk and 8 of data chunk head, 44
    // in all, so the cut leaves no frame.
    std::string noSamples = good.substr(0, 44);  // header only

    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not a sound"},
        {"truncated header", good.substr(0, 20)},
        {"header without samples", noSamples},
        {"three channels", readFile("three.wav")},
        {"not a WAV container", readFile("tone.aiff")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PcmData pcm;
        // A marker value that none of the inputs has as its rate, so a decoder that fills the
        // result before failing is noticed.
        pcm.sampleRate = 1234;
        std::string error;
        EXPECT_FALSE(
            decodeWav(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), pcm, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(pcm.sampleRate, 1234);  // untouched on failure
    }
    PcmData pcm;
    std::string error;
    EXPECT_FALSE(decodeWavFile("no_such_file.wav", pcm, &error));
    EXPECT_FALSE(decodeWavFile(".", pcm, &error));  // a directory
}

TEST(WavDecoder, SpecialFilesAreRefusedWithoutBlocking) {
    for (const SpecialFile& f : specialFiles("sound")) {
        PcmData pcm;
        std::string error;
        // Starts as true so that a call that never finishes also fails the check below, not just
        // one that decodes.
        bool decoded = true;
        EXPECT_TRUE(returnsPromptly([&] { decoded = decodeWavFile(f.path, pcm, &error); }, "sound.fifo"))
            << f.kind;
        EXPECT_FALSE(decoded) << f.kind;
        EXPECT_NE(error.find(f.path + " is "), std::string::npos) << error;
    }
}

// A header that claims far more data than the file holds decodes what is there.
TEST(WavDecoder, HeaderLengthsAreNotTrusted) {
    writeTone("tone.wav", 500.0, 0.1, SF_FORMAT_PCM_16, 1, 8000);
    std::string bytes = readFile("tone.wav");
    // The chunk's length field follows its four-letter tag, hence the offset of 4 below; the RIFF
    // length sits at byte 4 of the file.
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // Still positive as a signed 32-bit number, so a check for negative lengths alone would not
    // catch it.
    const std::uint32_t huge = 0x7ffffff0u;
    std::memcpy(&bytes[data + 4], &huge, 4);
    std::memcpy(&bytes[4], &huge, 4);
    PcmData pcm;
    std::string error;
    // Both outcomes are accepted: a refusal with a reason, or exactly the samples present, 0.1 s *
    // 8000 Hz = 800 frames of 2 bytes.
    if (decodeWav(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), pcm, &error))
        EXPECT_EQ(pcm.bytes.size(), 800u * 2);
    else
        EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tsr::test
