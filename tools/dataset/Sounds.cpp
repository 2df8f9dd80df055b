// The three drill sounds: 44.1 kHz, 16-bit mono WAV written by a small writer of our own.
#include "Assets.h"
#include "Common.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tsr::dataset {

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

std::vector<uint8_t> wav(const std::vector<double>& samples) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (double s : samples) {
        long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        u16(static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return out;
}

/// Band of random-phase partials with whole-hertz frequencies: periodic over one second, so a
/// one-second loop joins without a click.
struct Partials {
    std::vector<double> freq, amp, phase;
    Partials(int lo, int hi, int count, double tilt, uint64_t seed) {
        Rng rng(seed);
        for (int i = 0; i < count; ++i) {
            int f = lo + static_cast<int>(rng.uniform() * (hi - lo));
            freq.push_back(f);
            amp.push_back(std::pow(static_cast<double>(lo) / f, tilt) * (0.5 + rng.uniform()));
            phase.push_back(rng.range(0, 2 * kPi));
        }
        double n = 0;
        for (double a : amp) n += a * a;
        n = std::sqrt(n / 2);
        for (double& a : amp) a /= n;
    }
    double at(double t, double rate = 1.0) const {
        double s = 0;
        for (size_t i = 0; i < freq.size(); ++i)
            s += amp[i] * std::sin(2 * kPi * freq[i] * rate * t + phase[i]);
        return s;
    }
};

/// The running bur: a whine at 600 Hz (36 000 rpm) with harmonics, motor hum and air noise.
double running(double t, double rate, const Partials& air) {
    double w = 0;
    const double f0 = 600 * rate;
    const double harm[] = {1.0, 0.45, 0.3, 0.12, 0.08};
    for (int h = 0; h < 5; ++h) w += harm[h] * std::sin(2 * kPi * f0 * (h + 1) * t + h);
    double hum = 0.25 * std::sin(2 * kPi * 100 * rate * t) + 0.1 * std::sin(2 * kPi * 200 * rate * t + 1);
    return 0.16 * w + 0.12 * hum + 0.1 * air.at(t, rate);
}

}  // namespace

bool writeSounds(const std::string& dataDir, std::string* error) {
    const std::string dir = dataDir + "/sounds/";
    Partials air(1500, 9000, 220, 0.6, 0x5011Dull);

    // spin-up: the motor accelerates from rest to speed in half a second, then runs on
    {
        const int n = kRate * 7 / 10;
        std::vector<double> s(n);
        double phase = 0;
        Partials noise(800, 6000, 160, 0.5, 0x57A27ull);
        for (int i = 0; i < n; ++i) {
            double t = double(i) / kRate;
            double k = std::min(1.0, t / 0.5);
            double rate = 0.12 + 0.88 * (1 - (1 - k) * (1 - k));
            phase += 2 * kPi * 600 * rate / kRate;
            double w = std::sin(phase) + 0.45 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase + 1) +
                       0.12 * std::sin(4 * phase);
            double env = std::min(1.0, t / 0.03) * std::min(1.0, (0.7 - t) / 0.05 + 0.0);
            s[i] = env * (0.16 * w * (0.5 + 0.5 * k) + 0.08 * noise.at(t) * k + 0.05 * std::sin(phase / 6));
        }
        if (!writeBytesAtomic(dir + "start_drill_sound.wav", wav(s), error)) return false;
    }
    // steady loop: exactly one second of periodic content
    {
        std::vector<double> s(kRate);
        for (int i = 0; i < kRate; ++i) s[i] = running(double(i) / kRate, 1.0, air);
        if (!writeBytesAtomic(dir + "drill_sound.wav", wav(s), error)) return false;
    }
    // bur on bone: gritty broadband noise with a chatter at whole-hertz rates, also one periodic second
    {
        Partials grit(300, 7000, 400, 0.35, 0xB0B3ull);
        std::vector<double> s(kRate);
        for (int i = 0; i < kRate; ++i) {
            double t = double(i) / kRate;
            double chatter = 0.6 + 0.25 * std::sin(2 * kPi * 37 * t) + 0.15 * std::sin(2 * kPi * 11 * t + 2);
            s[i] = 0.22 * grit.at(t) * chatter + 0.08 * std::sin(2 * kPi * 520 * t) * chatter;
        }
        if (!writeBytesAtomic(dir + "drill_contact_sound.wav", wav(s), error)) return false;
    }
    return true;
}

}  // namespace tsr::dataset
