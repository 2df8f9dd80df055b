/*
 * Plays a looping sine while drilling near a surface, its pitch rising as the distance shrinks.
 * The constructor builds one OpenAL source, and update sets its level and starts or stops it.
 * OpenAL calls run inside the module's withAL and do nothing without a context; a source_ of 0
 * means there is no tone.
 */
#include "sound/ProximityTone.h"

#include "sound/SoundModule.h"

#include <AL/al.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tsr {

namespace {
constexpr int kRate = 22050;
constexpr float kHz = 660.0f;  // 165 whole cycles in the quarter second: the loop has no click
constexpr float kGain = 0.3f;
}  // namespace

ProximityTone::Level ProximityTone::levelFor(float mm, bool drilling) {
    // The limit itself is already out of range, and NaN or a negative distance gives the default
    // level too. Pitch runs from just above 1 at the limit to 2 at the surface: half the limit
    // gives 1.5, so 660 Hz sounds as 990 Hz.
    if (!drilling || !std::isfinite(mm) || mm < 0.0f || mm >= kAudibleMm) return {};
    return {kGain, 1.0f + (kAudibleMm - mm) / kAudibleMm};
}

ProximityTone::ProximityTone(SoundModule& module) : module_(module) {
    module_.withAL([this](bool hasContext) {
        if (!hasContext) return;
        std::vector<std::int16_t> pcm(kRate / 4);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::int16_t>(
                9000.0f * std::sin(6.28318531f * kHz * static_cast<float>(i) / static_cast<float>(kRate)));
        // Drops an error left by earlier calls, so the check below sees only this setup.
        alGetError();
        alGenBuffers(1, &buffer_);
        alBufferData(buffer_, AL_FORMAT_MONO16, pcm.data(),
                     static_cast<ALsizei>(pcm.size() * sizeof(std::int16_t)), kRate);
        alGenSources(1, &source_);
        alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer_));
        alSourcei(source_, AL_LOOPING, AL_TRUE);
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);  // beside the listener wherever the bur is
        alSourcef(source_, AL_GAIN, 0.0f);
        // One check covers the whole setup; zeroed names make the later methods skip the source.
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source_);
            alDeleteBuffers(1, &buffer_);
            source_ = buffer_ = 0;
        }
    });
}

ProximityTone::~ProximityTone() {
    module_.withAL([this](bool hasContext) {
        // after the module's shutdown the context took its sources with it
        if (!hasContext || !source_) return;
        alSourceStop(source_);
        // The source goes first, because a buffer still attached to a source cannot be deleted.
        alDeleteSources(1, &source_);
        alDeleteBuffers(1, &buffer_);
    });
}

void ProximityTone::update(float surfaceMm, bool drilling) {
    const Level level = levelFor(surfaceMm, drilling);
    module_.withAL([&](bool hasContext) {
        if (!hasContext || !source_) return;
        alSourcef(source_, AL_GAIN, level.gain);
        alSourcef(source_, AL_PITCH, level.pitch);
        const bool play = level.gain > 0.0f;
        // Only a change starts or stops the source: playing it again while it plays would restart
        // the loop from its beginning.
        if (play && !playing_) alSourcePlay(source_);
        if (!play && playing_) alSourceStop(source_);
        playing_ = play;
    });
}

// Returns 0 without a source, which is none of OpenAL's source states.
int ProximityTone::sourceState() const {
    ALint state = 0;
    module_.withAL([&](bool hasContext) {
        if (hasContext && source_) alGetSourcei(source_, AL_SOURCE_STATE, &state);
    });
    return state;
}

float ProximityTone::sourcePitch() const {
    ALfloat v = 0.0f;
    module_.withAL([&](bool hasContext) {
        if (hasContext && source_) alGetSourcef(source_, AL_PITCH, &v);
    });
    return v;
}

float ProximityTone::sourceGain() const {
    ALfloat v = 0.0f;
    module_.withAL([&](bool hasContext) {
        if (hasContext && source_) alGetSourcef(source_, AL_GAIN, &v);
    });
    return v;
}

}  // namespace tsr
