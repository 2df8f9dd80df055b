#pragma once

#include "math/Vector3.h"

namespace tsr {

// What the drill hands the sound thread each tick; the sound module implements it.
class DrillSoundSink {
public:
    virtual ~DrillSoundSink() = default;

    // The bur runs (true) or is stopped (false).
    virtual void setDrillOn(bool on) = 0;
    // speedFactor in [0.8, 1] follows the spin; contact raises the contact sound's gain.
    virtual void updatePitch(float speedFactor, bool contact) = 0;
    // Listener position in the view frame (twice the drill position).
    virtual void setListenerPosition(const Vector3& position) = 0;
};

}  // namespace tsr
