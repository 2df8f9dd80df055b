#pragma once

#include "math/Vector3.h"
#include "sound/DrillSoundSink.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace tsr {

/// The drill sounds on OpenAL: a start sound when the bur is switched on, then a looping drill
/// sound whose pitch follows the spin, and a looping contact sound whose gain rises with contact.
/// A sound thread switches the sources every sound_update_time ms; the GUI thread sets the state.
/// Every OpenAL call of both threads runs under one lock. Without an audio device it stays silent.
class SoundModule : public DrillSoundSink {
public:
    enum Source { Start = 0, Drill = 1, Contact = 2 };

    static constexpr std::array<const char*, 3> kDefaultFiles = {"../Data/sounds/start_drill_sound.wav",
                                                                 "../Data/sounds/drill_sound.wav",
                                                                 "../Data/sounds/drill_contact_sound.wav"};

    struct Options {
        std::array<std::string, 3> files{kDefaultFiles[0], kDefaultFiles[1], kDefaultFiles[2]};
        bool startThread = true;  // tests step the loop with runPass() instead
    };

    /// Opens the default device, loads the three sounds and starts the thread.
    SoundModule();
    explicit SoundModule(const Options& options);
    ~SoundModule() override;
    SoundModule(const SoundModule&) = delete;
    SoundModule& operator=(const SoundModule&) = delete;

    /// Created and started on first use.
    static SoundModule& instance();
    static void setInstanceForTesting(SoundModule* replacement);

    // DrillSoundSink, from the GUI thread.
    void setDrillOn(bool on) override { drillOn = on; }
    void updatePitch(float speedFactor, bool contact) override;
    void setListenerPosition(const Vector3& p) override;

    /// Stops the three sources, resets the pitch and switches the drill off.
    void stopAll();
    /// Ends the thread, deletes sources and buffers, releases the context and the device. Idempotent.
    void shutdown();

    /// One pass of the sound loop without the sleep (the thread calls it every period).
    void runPass();

    bool hasDevice() const { return context_ != nullptr; }
    /// Runs f under the OpenAL lock, told whether a context is current (further sources, e.g. the tone).
    void withAL(const std::function<void(bool hasContext)>& f) {
        std::lock_guard lock(alMutex_);
        f(context_ != nullptr);
    }
    /// Whether sound i loaded into its buffer.
    bool loaded(int i) const { return loaded_[i]; }

    // Test probes (AL state under the lock; AL_STOPPED etc., or 0 without a device).
    int sourceState(int i) const;
    float sourceGain(int i) const;
    float sourcePitch(int i) const;
    Vector3 listenerPosition() const;

    std::atomic<bool> running{true};
    std::atomic<bool> drillOn{false};
    std::atomic<float> pitch{0.0f};
    std::atomic<std::int32_t> elapsedMs{0};
    /// The drill loop has replaced the start sound (process-wide in effect: one module runs).
    std::atomic<bool> loopStarted{false};

    Vector3 listenerVelocity{0.0f, 0.0f, 0.0f};
    std::array<float, 6> listenerOrientation{0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};

private:
    void openDevice();
    void run();
    void releaseAL();

    mutable std::mutex alMutex_;
    std::mutex sleepMutex_;
    std::condition_variable wake_;
    std::thread thread_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    std::array<unsigned int, 3> buffers_{};
    std::array<unsigned int, 3> sources_{};
    std::array<bool, 3> loaded_{};
    bool previousOn_ = false;  // sound thread only
    Vector3 listenerPosition_{0.0f, 0.0f, 0.0f};
    bool shutDown_ = false;
};

}  // namespace tsr
