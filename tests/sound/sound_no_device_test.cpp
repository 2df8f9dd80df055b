// Without an audio device the module runs on silently: one log line, files still checked, no AL use.
#include "SoundFixtures.h"

#include "settings/ParameterSettings.h"
#include "sound/SoundModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tsr::test {
namespace {

// The settings object must outlive the module, so the inner block destroys the module before the
// instance pointer is reset to null.
TEST(SoundWithoutDevice, RunsSilentlyAndSaysSoOnce) {
    ParameterSettings settings;
    settings.sound_update_time = 5;
    settings.drill_intro_time = 10;
    ParameterSettings::setInstanceForTesting(&settings);
    writeTone("start.wav", 440.0, 0.2);
    SoundModule::Options options;
    // The good file is listed again after the missing one, so loading must go on past a failure.
    options.files = {"start.wav", "missing.wav", "start.wav"};
    {
        SoundModule sound(options);
        EXPECT_FALSE(sound.hasDevice());
        sound.setDrillOn(true);
        // The 60 ms wait is well past the 10 ms intro and several 5 ms update periods, so the loop
        // has time to start.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_TRUE(sound.loopStarted);  // the loop's bookkeeping runs as usual
        sound.updatePitch(0.8f, true);
        sound.setListenerPosition(Vector3(1, 2, 3));
        EXPECT_FLOAT_EQ(sound.listenerPosition().y(), 2.0f);
        sound.stopAll();
        EXPECT_FALSE(sound.drillOn);
        EXPECT_EQ(sound.sourceState(SoundModule::Start), 0);
        sound.shutdown();
    }
    ParameterSettings::setInstanceForTesting(nullptr);
    const std::string log = readFile("logfile.txt");
    const auto first = log.find("No audio device");
    ASSERT_NE(first, std::string::npos);
    // The search resumes one character after the first hit, so it finds only a second occurrence.
    EXPECT_EQ(log.find("No audio device", first + 1), std::string::npos);
    EXPECT_NE(log.find("Failed to load missing.wav"), std::string::npos);
    EXPECT_EQ(log.find("Failed to load start.wav"), std::string::npos);
}

}  // namespace
}  // namespace tsr::test
