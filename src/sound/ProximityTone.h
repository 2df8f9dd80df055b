#pragma once

namespace tsr {

class SoundModule;

/// The optional proximity cue: a soft looping tone, silent beyond 3 mm, whose pitch rises from 1 to 2 as
/// the bur's surface nears a critical structure. It plays on the sound module's device.
class ProximityTone {
public:
    static constexpr float kAudibleMm = 3.0f;

    struct Level {
        float gain = 0.0f;
        float pitch = 1.0f;
    };
    /// Silent while the bur does not drill, at kAudibleMm and beyond, and for an unknown distance.
    static Level levelFor(float surfaceMm, bool drilling);

    explicit ProximityTone(SoundModule& module);
    ~ProximityTone();
    ProximityTone(const ProximityTone&) = delete;
    ProximityTone& operator=(const ProximityTone&) = delete;

    /// Every frame: the gap to the nearest structure (negative: none known) and whether the bur drills.
    void update(float surfaceMm, bool drilling);
    /// Silences the tone (paused, cue switched off).
    void stop() { update(-1.0f, false); }

    bool ready() const { return source_ != 0; }
    // test probes (AL state; 0 without a device)
    int sourceState() const;
    float sourcePitch() const;
    float sourceGain() const;

private:
    SoundModule& module_;
    unsigned int buffer_ = 0, source_ = 0;
    bool playing_ = false;
};

}  // namespace tsr
