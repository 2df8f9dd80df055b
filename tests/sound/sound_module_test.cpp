// The drill sounds through OpenAL Soft's wave writer: start/intro/loop rules stepped pass by pass,
// pitch and contact gain, stop rules, a missing file, and one real-time run checked in the output.
#include "SoundFixtures.h"

#include "drilling/DrillingTool.h"
#include "settings/ParameterSettings.h"
#include "sound/ProximityTone.h"
#include "sound/SoundModule.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tsr::test {
namespace {

// Checks the drill sounds and the proximity tone on real OpenAL sources. The suite writes three
// test tones once, and each test installs its own settings and builds a SoundModule from them.
// With stepped() no thread runs, so a test sets the drill state or the elapsed time, calls runPass
// or updatePitch itself and reads the sources back without depending on timing. The intro and
// period are set before the module is built. One test starts the real thread instead and analyses
// the recorded output.
class Sound : public ::testing::Test {
protected:
    // The tones differ in frequency, so a recording tells the start sound from the loop, and in
    // sample format and channel count, so loading covers 16-bit, float stereo and 8-bit files. The
    // start tone lasts 3 s, longer than the intros used here, so it cannot run out before the loop
    // takes over.
    static void SetUpTestSuite() {
        writeTone("start.wav", 440.0, 3.0, SF_FORMAT_PCM_16, 1);
        writeTone("drill.wav", 1000.0, 0.5, SF_FORMAT_FLOAT, 2);
        writeTone("contact.wav", 2000.0, 0.5, SF_FORMAT_PCM_U8, 1);
    }
    void SetUp() override {
        settings.sound_update_time = 10;
        settings.drill_intro_time = 100;
        // The instance points into this fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        ParameterSettings::setInstanceForTesting(&settings);
    }
    void TearDown() override { ParameterSettings::setInstanceForTesting(nullptr); }

    // The order of the files is the order of the source indices: Start, Drill, Contact.
    SoundModule::Options stepped(std::array<std::string, 3> files = {"start.wav", "drill.wav",
                                                                     "contact.wav"}) {
        SoundModule::Options o;
        o.files = std::move(files);
        // Without the thread, time advances only by one period for each runPass call.
        o.startThread = false;
        return o;
    }

    ParameterSettings settings;
};

TEST_F(Sound, OpensTheWaveWriterAndLoadsEveryFormat) {
    SoundModule sound(stepped());
    ASSERT_TRUE(sound.hasDevice()) << "the wave writer backend should open";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sound.loaded(i)) << i;
    EXPECT_NE(readFile("logfile.txt").find("opened device "), std::string::npos);
}

// The start sound plays first; the loop replaces it in the first pass whose elapsed time exceeds the intro.
TEST_F(Sound, LoopTakesOverAfterTheIntro) {
    struct Case {
        // Pass n sees an elapsed time of (n - 1) * period, and the comparison is strict. With
        // intro 100 and period 10, pass 11 sees 100 and still waits, while pass 12 sees 110 and
        // starts the loop; with intro 95, pass 11 is enough.
        int intro, period, loopPass;
    } cases[] = {{0, 10, 2}, {100, 10, 12}, {95, 10, 11}, {30, 15, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "intro " << c.intro << " period " << c.period);
        settings.drill_intro_time = c.intro;
        settings.sound_update_time = c.period;
        SoundModule sound(stepped());
        sound.runPass();  // drill off: nothing plays
        EXPECT_EQ(sound.sourceState(SoundModule::Start), AL_INITIAL);
        sound.setDrillOn(true);
        // Runs the passes before loopPass; the single runPass after this loop is the one that must
        // switch over.
        for (int pass = 1; pass < c.loopPass; ++pass) {
            sound.runPass();
            ASSERT_EQ(sound.sourceState(SoundModule::Start), AL_PLAYING) << "pass " << pass;
            ASSERT_NE(sound.sourceState(SoundModule::Drill), AL_PLAYING) << "pass " << pass;
            ASSERT_FALSE(sound.loopStarted);
        }
        // The contact sound already runs but is muted, so a change of gain is enough to make it
        // heard.
        EXPECT_EQ(sound.sourceState(SoundModule::Contact), AL_PLAYING);
        EXPECT_FLOAT_EQ(sound.sourceGain(SoundModule::Contact), 0.0f);
        sound.runPass();
        EXPECT_TRUE(sound.loopStarted);
        EXPECT_EQ(sound.sourceState(SoundModule::Drill), AL_PLAYING);
        EXPECT_EQ(sound.sourceState(SoundModule::Start), AL_STOPPED);
        EXPECT_FLOAT_EQ(sound.sourcePitch(SoundModule::Drill), 1.0f);
        EXPECT_FLOAT_EQ(sound.pitch, 1.0f);
    }
}

TEST_F(Sound, SwitchingOffStopsEverythingWithinOnePassAndOnRestarts) {
    // With no intro the second pass already starts the loop.
    settings.drill_intro_time = 0;
    SoundModule sound(stepped());
    sound.setDrillOn(true);
    sound.runPass();
    sound.runPass();
    ASSERT_EQ(sound.sourceState(SoundModule::Drill), AL_PLAYING);
    sound.setDrillOn(false);
    sound.runPass();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sound.sourceState(i), AL_STOPPED) << i;
    // on again: the start sound first, the loop waits for its pass
    sound.setDrillOn(true);
    sound.runPass();
    EXPECT_EQ(sound.sourceState(SoundModule::Start), AL_PLAYING);
    EXPECT_NE(sound.sourceState(SoundModule::Drill), AL_PLAYING);
    // The time counts from zero again: one 10 ms pass since the restart, not added to the passes
    // of the first run.
    EXPECT_EQ(sound.elapsedMs, 10);
}

TEST_F(Sound, StopAllStopsSilencesContactAndSwitchesOff) {
    settings.drill_intro_time = 0;
    SoundModule sound(stepped());
    sound.setDrillOn(true);
    sound.runPass();
    sound.runPass();
    sound.elapsedMs = 1000;
    // Brings the pitch from 1.0 to 0.9 and makes the contact sound audible, so that stopAll has
    // something to undo.
    sound.updatePitch(0.8f, true);
    sound.stopAll();
    // No pass runs in between: stopAll stops the sources itself.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sound.sourceState(i), AL_STOPPED) << i;
    EXPECT_FALSE(sound.drillOn);
    EXPECT_FLOAT_EQ(sound.sourceGain(SoundModule::Contact), 0.0f);  // contact sound silenced
    // (0.9 + 1.0) / 2 = 0.95.
    EXPECT_NEAR(sound.pitch, 0.95f, 1e-6f);                         // averaged towards full spin
}

// pitch' = (x + blend(pitch)) / 2 in [0, 1]; blend(p) = c·p + 1.2 − c with c = elapsed / (2·intro) early on.
TEST_F(Sound, PitchFollowsTheSpinAfterTheBlend) {
    // The intro is the fixture's 100 ms, so c = elapsed / 200. The blended pitch is not limited
    // before the average: at elapsed 0 the result is (0.8 + 1.2) / 2 = 1.0, where a blend cut to 1
    // would give 0.9.
    struct Case {
        int elapsed;
        float before, x, expected;
    } cases[] = {
        {1000, 1.0f, 0.8f, 0.9f},   // after the blend: plain average
        {1000, 0.9f, 0.8f, 0.85f},  // keeps falling towards the rest value, never below it
        {1000, 1.0f, 1.0f, 1.0f},   // full spin
        {0, 0.5f, 0.8f, 1.0f},      // blend starts at 1.2: (0.8 + 1.2) / 2
        {100, 0.6f, 0.8f, 0.9f},    // c = 0.5: 0.3 + 0.7 = 1.0
        {150, 0.2f, 0.8f, 0.7f},    // c = 0.75: 0.15 + 0.45 = 0.6
        {10, 0.0f, 0.0f, 0.575f},   // c = 0.05: 1.15, halved with x = 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "elapsed " << c.elapsed << " pitch " << c.before);
        SoundModule sound(stepped());
        // The fields are set directly, since a pass would move the elapsed time on.
        sound.drillOn = true;
        sound.elapsedMs = c.elapsed;
        sound.pitch = c.before;
        sound.updatePitch(c.x, false);
        EXPECT_NEAR(sound.pitch, c.expected, 1e-6f);
        EXPECT_NEAR(sound.sourcePitch(SoundModule::Drill), c.expected, 1e-6f);
    }
    SoundModule off(stepped());
    off.pitch = 0.3f;
    off.updatePitch(0.8f, true);
    EXPECT_FLOAT_EQ(off.pitch, 1.0f);  // drill off: reset, nothing else
    // 1.0 is OpenAL's default source gain, so the contact flag had no effect while the drill was
    // off.
    EXPECT_FLOAT_EQ(off.sourceGain(SoundModule::Contact), 1.0f);
}

// g = 0.75 · min((1 − pitch)·2 + 0.05, 0.4) in [0, 1], from the (blended) pitch before the spin average.
TEST_F(Sound, ContactGainRisesAsThePitchDrops) {
    // At pitch 0.9 the gain is 0.75 * (0.2 + 0.05) = 0.1875. The 0.4 limit is reached at pitch
    // 0.825, so 0.5 and 0.0 both give 0.3. A blended pitch of 1.2 gives -0.35 before limiting,
    // which must become 0.
    struct Case {
        int elapsed;
        float before;
        bool contact;
        float gain;
    } cases[] = {{10000, 1.0f, true, 0.75f * 0.05f},
                 {10000, 0.9f, true, 0.75f * 0.25f},
                 {10000, 0.5f, true, 0.3f},
                 {10000, 0.0f, true, 0.3f},
                 {10000, 0.5f, false, 0.0f},
                 // the start blend lifts the pitch to 1.2 (c = 0) and 1.175 (c = 0.05): no negative gain
                 {0, 1.0f, true, 0.0f},
                 {10, 0.5f, true, 0.0f},
                 {150, 0.2f, true, 0.3f}};  // c = 0.75: 0.6
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "elapsed " << c.elapsed << " pitch " << c.before << " contact " << c.contact);
        SoundModule sound(stepped());
        sound.drillOn = true;
        sound.elapsedMs = 10000;
        sound.pitch = 0.5f;
        sound.updatePitch(0.8f, true);  // a gain OpenAL would keep if it refused the next one
        ASSERT_NEAR(sound.sourceGain(SoundModule::Contact), 0.3f, 1e-6f);
        // The first update has moved the pitch to 0.65, so the case's own values are put in
        // afterwards.
        sound.elapsedMs = c.elapsed;
        sound.pitch = c.before;
        // Reading the error also clears it, so the check below sees only errors raised by the next
        // update.
        alGetError();
        sound.updatePitch(0.8f, c.contact);
        EXPECT_NEAR(sound.sourceGain(SoundModule::Contact), c.gain, 1e-6f);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
}

// The drilling tool's hand-over: speedFactor 1 at full spin and 0.8 at rest; the listener at twice the drill.
TEST_F(Sound, DrillingToolDrivesPitchAndListener) {
    SoundModule sound(stepped());
    DrillingTool tool;
    // The module is declared before the tool and so outlives it; the tool holds a pointer to it.
    tool.setSoundSink(&sound);
    // Far past the start blend, so each result is the plain average of the old pitch and the speed
    // factor.
    sound.elapsedMs = 10000;
    struct Case {
        // Spin 30 gives the same factor as rest, (1.0 + 0.8) / 2 = 0.9; spin 60 gives 0.9, so (0.8
        // + 0.9) / 2 = 0.85.
        float spin, before, expected;
    } cases[] = {{100.0f, 0.8f, 0.9f}, {0.0f, 1.0f, 0.9f}, {30.0f, 1.0f, 0.9f}, {60.0f, 0.8f, 0.85f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin);
        tool.drilling = true;
        tool.spinSpeed = c.spin;
        sound.pitch = c.before;
        tool.updateSound();
        EXPECT_TRUE(sound.drillOn);
        EXPECT_NEAR(sound.pitch, c.expected, 1e-6f);
    }
    tool.position = Vector3(0.5f, -1.0f, 2.0f);
    // The listener position is passed on even when the drill is off.
    tool.drilling = false;
    tool.updateSound();
    EXPECT_FALSE(sound.drillOn);
    const Vector3 listener = sound.listenerPosition();
    EXPECT_FLOAT_EQ(listener.x(), 1.0f);
    EXPECT_FLOAT_EQ(listener.y(), -2.0f);
    EXPECT_FLOAT_EQ(listener.z(), 4.0f);
}

TEST_F(Sound, BadFilesAreReportedAndTheOthersStillPlay) {
    std::ofstream("garbage.wav") << "RIFF\x10\0\0\0WAVEjunk";
    // Two different failures, a path that does not exist and a file that is no valid sound, next
    // to one good file.
    SoundModule sound(stepped({"start.wav", "../Data/sounds/no_such_sound.wav", "garbage.wav"}));
    EXPECT_TRUE(sound.loaded(SoundModule::Start));
    EXPECT_FALSE(sound.loaded(SoundModule::Drill));
    EXPECT_FALSE(sound.loaded(SoundModule::Contact));
    const std::string log = readFile("logfile.txt");
    EXPECT_NE(log.find("Failed to load ../Data/sounds/no_such_sound.wav"), std::string::npos);
    EXPECT_NE(log.find("Failed to load garbage.wav"), std::string::npos);
    sound.setDrillOn(true);
    sound.runPass();
    EXPECT_EQ(sound.sourceState(SoundModule::Start), AL_PLAYING);
    // Past the 100 ms intro, so the next pass makes the switch to the loop; the start sound must
    // stop even though the loop has no buffer.
    sound.elapsedMs = 1000;
    sound.updatePitch(0.8f, true);  // sources without a buffer take parameters without trouble
    sound.runPass();
    EXPECT_EQ(sound.sourceState(SoundModule::Start), AL_STOPPED);
}

// Zero crossings per second of channel 0 in [from, to) seconds, halved: the tone's frequency.
double toneFrequency(const std::vector<float>& samples, int channels, int rate, double from, double to) {
    // These are frame numbers; multiplying by the channel count gives the index of channel 0 in
    // the interleaved samples.
    const auto a = static_cast<std::size_t>(from * rate), b = static_cast<std::size_t>(to * rate);
    int crossings = 0;
    for (std::size_t i = a + 1; i < b && i * channels < samples.size(); ++i)
        if ((samples[(i - 1) * channels] < 0.0f) != (samples[i * channels] < 0.0f)) ++crossings;
    // A tone crosses zero twice per period: 440 Hz over 0.2 s gives about 176 crossings, and 176 /
    // 0.4 = 440. One crossing more or less shifts that result by 2.5 Hz.
    return crossings / (2.0 * (to - from));
}

TEST_F(Sound, RealThreadPlaysTheStartSoundThenTheLoop) {
    // The file the wave writer records to; the test fails at once if the variable is not set.
    const char* played = std::getenv("TSR_PLAYED_WAV");
    ASSERT_NE(played, nullptr);
    // generous windows: under load a pass may take longer than its 10 ms
    constexpr int kOnMs = 1300;
    settings.drill_intro_time = 300;
    settings.sound_update_time = 10;
    SoundModule::Options options = stepped();
    options.startThread = true;
    {
        SoundModule sound(options);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sound.setDrillOn(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(kOnMs));
        EXPECT_TRUE(sound.loopStarted);
        sound.setDrillOn(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sound.sourceState(SoundModule::Drill), AL_STOPPED);
        sound.shutdown();
        sound.shutdown();  // idempotent
    }
    // Read only after the module is shut down and destroyed, when the device no longer writes to
    // the file.
    SF_INFO info{};
    SNDFILE* f = sf_open(played, SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    std::size_t first = 0;
    while (first < samples.size() && std::fabs(samples[first]) < 0.01f) ++first;
    ASSERT_LT(first, samples.size()) << "nothing was played";
    // The recording begins with silence of unknown length, so times are counted from the first
    // audible sample. The integer division turns a sample index into a frame.
    const double t0 = static_cast<double>(first / info.channels) / info.samplerate;
    // This window ends before the 300 ms intro does. The contact sound stays muted throughout, so
    // it adds no crossings.
    EXPECT_NEAR(toneFrequency(samples, info.channels, info.samplerate, t0 + 0.05, t0 + 0.25), 440.0, 25.0);
    // Well after the switch at about 0.3 s and before the drill goes off at about 1.3 s.
    EXPECT_NEAR(toneFrequency(samples, info.channels, info.samplerate, t0 + 0.75, t0 + 1.05), 1000.0, 50.0);
    // silent again after switching off
    double last = 0.0;
    // Counts down from the last sample; testing before the decrement keeps the unsigned index from
    // wrapping at zero.
    for (std::size_t i = samples.size(); i-- > 0;)
        if (std::fabs(samples[i]) >= 0.01f) {
            last = static_cast<double>(i / info.channels) / info.samplerate;
            break;
        }
    // Allows 0.3 s beyond the 1.3 s of drilling for a late pass.
    EXPECT_LT(last - t0, kOnMs / 1000.0 + 0.3);
}

TEST(ProximityToneLevel, SilentFarAwayRisingAsTheGapCloses) {
    // Below 3 mm the gain is a constant 0.3 and only the pitch rises, as 2 - mm / 3: 1.5 mm gives
    // 1.5 and contact gives 2. Exactly 3 mm, a negative distance, NaN or an idle drill give
    // silence at pitch 1.
    struct Case {
        float mm;
        bool drilling;
        float gain, pitch;
    };
    const Case cases[] = {{5.0f, true, 0.0f, 1.0f},  {3.0f, true, 0.0f, 1.0f}, {2.999f, true, 0.3f, 1.0f},
                          {1.5f, true, 0.3f, 1.5f},  {0.0f, true, 0.3f, 2.0f}, {1.0f, false, 0.0f, 1.0f},
                          {-1.0f, true, 0.0f, 1.0f}, {NAN, true, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        const ProximityTone::Level l = ProximityTone::levelFor(c.mm, c.drilling);
        EXPECT_NEAR(l.gain, c.gain, 1e-6f) << c.mm;
        // The looser tolerance covers 2.999 mm, where the pitch is about 1.0003.
        EXPECT_NEAR(l.pitch, c.pitch, 1e-3f) << c.mm;
    }
}

TEST_F(Sound, TheProximityTonePlaysOnlyNearAStructure) {
    SoundModule sound(stepped());
    ASSERT_TRUE(sound.hasDevice());
    {
        // The inner scope destroys the tone while the module still has its device.
        ProximityTone tone(sound);
        ASSERT_TRUE(tone.ready());
        EXPECT_NE(tone.sourceState(), AL_PLAYING);
        tone.update(2.4f, true);
        EXPECT_EQ(tone.sourceState(), AL_PLAYING);
        EXPECT_NEAR(tone.sourcePitch(), 1.2f, 1e-4f);
        tone.update(0.6f, true);
        EXPECT_NEAR(tone.sourcePitch(), 1.8f, 1e-4f);
        EXPECT_NEAR(tone.sourceGain(), 0.3f, 1e-4f);
        tone.update(4.0f, true);
        EXPECT_EQ(tone.sourceState(), AL_STOPPED);
        // Starts the tone again after the far distance stopped it, so that stop() acts on a
        // playing source.
        tone.update(0.6f, true);
        tone.stop();
        EXPECT_EQ(tone.sourceState(), AL_STOPPED);
    }
    sound.shutdown();
    // a tone made after the device is gone stays silent and harmless
    ProximityTone late(sound);
    EXPECT_FALSE(late.ready());
    late.update(0.5f, true);
}

}  // namespace
}  // namespace tsr::test
