/*
 * Plays three OpenAL sources for a drill and keeps their state in atomics that any thread can
 * read. The constructor opens the device, fills one buffer per source and starts a thread whose
 * loop calls runPass(), which turns changes of drillOn into starts and stops. Meanwhile
 * updatePitch() and setListenerPosition() adjust the playing sources from the caller's thread.
 * Once the thread runs, alMutex_ guards the OpenAL calls of both sides. A null context_ means no
 * device, or one already released: the state still advances, but OpenAL is left alone.
 */
#include "sound/SoundModule.h"

#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "sound/WavDecoder.h"
#include "sound/WavReader.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tsr {

namespace {

// Not owned. While it is set, instance() returns it and does not create the default module.
SoundModule* replacement = nullptr;

int updatePeriodMs() {
    // a period of 0 or less would spin the thread
    return std::max(1, ParameterSettings::instance().sound_update_time);
}

int introMs() {
    return ParameterSettings::instance().drill_intro_time;
}

}  // namespace

SoundModule::SoundModule() : SoundModule(Options{}) {}

SoundModule::SoundModule(const Options& options) {
    Log::instance().line() << "Initializing sound module";
    std::printf("\nSelect OpenAL Device:\n");
    std::fflush(stdout);
    openDevice();

    // Held to the end of the constructor, because loadWavIntoBuffer() expects its caller to hold
    // the lock.
    std::lock_guard lock(alMutex_);
    if (context_) {
        alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alListenerfv(AL_ORIENTATION, listenerOrientation.data());
        alGenBuffers(3, buffers_.data());
    }
    for (int i = 0; i < 3; ++i) {
        std::string why;
        if (context_) {
            loaded_[i] = loadWavIntoBuffer(options.files[i], buffers_[i], &why);
        } else {
            // no device: still check the file so a broken install is visible in the log
            PcmData pcm;
            // Stays false even when the file decodes, because no buffer was filled; the continue
            // below merely skips the failure message.
            loaded_[i] = false;
            if (decodeWavFile(options.files[i], pcm, &why)) continue;
        }
        if (!loaded_[i])
            Log::instance().line() << "Failed to load " << options.files[i] << " (" << why << ")";
    }
    if (context_) {
        alGenSources(3, sources_.data());
        for (int i = 0; i < 3; ++i) {
            if (loaded_[i]) alSourcei(sources_[i], AL_BUFFER, static_cast<ALint>(buffers_[i]));
            alSourcei(sources_[i], AL_LOOPING, i == Start ? AL_FALSE : AL_TRUE);
        }
        alGetError();
    }
    // Comes last, when buffers and sources are ready. The lock taken above is still held, so the
    // first pass waits for the constructor to finish.
    if (options.startThread) thread_ = std::thread([this] { run(); });
}

SoundModule::~SoundModule() {
    shutdown();
}

SoundModule& SoundModule::instance() {
    if (replacement) return *replacement;
    static SoundModule* module = new SoundModule();  // lives until exit; shutdown() releases OpenAL
    return *module;
}

void SoundModule::setInstanceForTesting(SoundModule* r) {
    replacement = r;
}

// Leaves device_ and context_ either both set or both null, which is why the other methods test
// context_ alone.
void SoundModule::openDevice() {
    device_ = alcOpenDevice(nullptr);
    if (!device_) {
        Log::instance().line() << "No audio device: running without sound";
        return;
    }
    context_ = alcCreateContext(device_, nullptr);
    if (!context_) {
        alcCloseDevice(device_);
        device_ = nullptr;
        Log::instance().line() << "Failed to initialize OpenAL";
        return;
    }
    const ALCchar* name = alcGetString(device_, ALC_DEVICE_SPECIFIER);
    Log::instance().line() << "opened device " << (name ? name : "");
    alcMakeContextCurrent(context_);
}

// Time is counted in passes, not read from a clock: each pass adds one period. With a period of 20
// and an intro of 100, the passes after switching on see 0, 20, 40 and so on; 100 is not yet
// greater than 100, so the seventh pass, at 120, swaps the start sound for the loop.
void SoundModule::runPass() {
    const int period = updatePeriodMs();
    const bool on = drillOn.load();  // one reading per pass keeps the three steps consistent
    std::lock_guard lock(alMutex_);
    if (on && !previousOn_) {
        elapsedMs = 0;
        loopStarted = false;
        if (context_) {
            alSourceStop(sources_[Drill]);
            alSourceRewind(sources_[Drill]);
            alSourceStop(sources_[Start]);
            alSourceRewind(sources_[Start]);
            alSourcePlay(sources_[Start]);
            alSourceStop(sources_[Contact]);
            alSourceRewind(sources_[Contact]);
            // The contact sound loops silently from the start, so updatePitch() needs to change
            // nothing but its gain to make it heard.
            alSourcef(sources_[Contact], AL_GAIN, 0.0f);
            alSourcePlay(sources_[Contact]);
        }
    }
    if (elapsedMs > introMs() && !loopStarted) {
        pitch = 1.0f;
        if (context_) {
            alSourceStop(sources_[Start]);
            alSourcef(sources_[Drill], AL_PITCH, 1.0f);
            alSourcef(sources_[Contact], AL_PITCH, 1.0f);
            alSourcePlay(sources_[Drill]);
        }
        loopStarted = true;
    }
    // Must follow the switch above: elapsedMs also grows while the drill is off, so such a pass
    // can start the loop, and stopping last silences it again.
    if (!on && context_) alSourceStopv(3, sources_.data());
    previousOn_ = on;
    // saturate rather than wrap after weeks of running
    const std::int32_t e = elapsedMs.load();
    // Subtracting on the INT32_MAX side keeps the test itself from overflowing: with a period of
    // 20, an e above 2147483627 is pinned to 2147483647.
    elapsedMs = e > INT32_MAX - period ? INT32_MAX : e + period;
}

void SoundModule::run() {
    while (running) {
        runPass();
        std::unique_lock lock(sleepMutex_);
        // The predicate ends the wait as soon as running is cleared, so shutdown() need not sit
        // out a long period.
        wake_.wait_for(lock, std::chrono::milliseconds(updatePeriodMs()), [this] { return !running.load(); });
    }
}

void SoundModule::updatePitch(float x, bool contact) {
    std::lock_guard lock(alMutex_);
    if (!drillOn) {
        pitch = 1.0f;
        return;
    }
    float p = pitch;
    const int intro = introMs();
    const std::int32_t elapsed = elapsedMs;
    // An intro of 0 or less never enters this branch, since elapsed is not negative, so the
    // division below cannot be by zero.
    if (elapsed < 2 * intro) {
        // starts at 1.2 and blends into the spin-driven pitch over twice the intro time
        const float c = static_cast<float>(elapsed) / static_cast<float>(2 * intro);
        p = c * p + (1.2f - c);
    }
    // The gain follows the pitch before x is mixed in: p = 0.9 gives 0.75 * 0.25 = 0.1875, and p =
    // 0.8 hits the 0.4 cap and gives 0.3, the loudest contact.
    float gain = 0.0f;
    // a pitch above 1.025 in the start blend gives a negative gain, which OpenAL refuses
    if (contact) gain = std::clamp(0.75f * std::min((1.0f - p) * 2.0f + 0.05f, 0.4f), 0.0f, 1.0f);
    // Averaging with the last pitch smooths the change: after the blend, x = 0.5 takes a pitch of
    // 1 to 0.75, then 0.625, and so on towards 0.5.
    p = std::clamp((x + p) / 2.0f, 0.0f, 1.0f);
    pitch = p;
    if (!context_) return;
    alSourcef(sources_[Contact], AL_GAIN, gain);
    alSourcef(sources_[Drill], AL_PITCH, std::max(p, 0.01f));  // OpenAL refuses a pitch of 0
}

void SoundModule::setListenerPosition(const Vector3& p) {
    std::lock_guard lock(alMutex_);
    listenerPosition_ = p;
    if (context_) alListener3f(AL_POSITION, p.x(), p.y(), p.z());
}

void SoundModule::stopAll() {
    {
        // The inner block releases the lock before updatePitch() takes it again; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard lock(alMutex_);
        if (context_) alSourceStopv(3, sources_.data());
    }
    // Called while drillOn is still unchanged, because updatePitch() returns early once it is
    // false and would not set the contact gain to 0.
    updatePitch(1.0f, false);
    drillOn = false;
}

void SoundModule::shutdown() {
    running = false;
    {
        // Taking the mutex keeps the notification from falling between the thread's check of
        // running and its sleep, where it would be lost.
        std::lock_guard lock(sleepMutex_);
        wake_.notify_all();
    }
    // the loop is told to stop and joined: killing it could leave the AL lock held
    if (thread_.joinable()) thread_.join();
    releaseAL();
}

// Sources go before buffers, since OpenAL refuses to delete a buffer still attached to a source.
// The context is then detached, destroyed, and its device closed last. shutDown_ makes a second
// call, such as the destructor's after an explicit shutdown(), return at once.
void SoundModule::releaseAL() {
    std::lock_guard lock(alMutex_);
    if (shutDown_) return;
    shutDown_ = true;
    if (!context_) return;
    alSourceStopv(3, sources_.data());
    alDeleteSources(3, sources_.data());
    alDeleteBuffers(3, buffers_.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alcCloseDevice(device_);
    context_ = nullptr;
    device_ = nullptr;
}

int SoundModule::sourceState(int i) const {
    std::lock_guard lock(alMutex_);
    if (!context_) return 0;
    ALint state = 0;
    alGetSourcei(sources_[i], AL_SOURCE_STATE, &state);
    return state;
}

float SoundModule::sourceGain(int i) const {
    std::lock_guard lock(alMutex_);
    ALfloat v = 0.0f;
    if (context_) alGetSourcef(sources_[i], AL_GAIN, &v);
    return v;
}

float SoundModule::sourcePitch(int i) const {
    std::lock_guard lock(alMutex_);
    ALfloat v = 0.0f;
    if (context_) alGetSourcef(sources_[i], AL_PITCH, &v);
    return v;
}

Vector3 SoundModule::listenerPosition() const {
    std::lock_guard lock(alMutex_);
    if (!context_) return listenerPosition_;
    ALfloat x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    return Vector3(x, y, z);
}

}  // namespace tsr
