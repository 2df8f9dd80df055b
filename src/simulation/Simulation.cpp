#include "simulation/Simulation.h"

#include "drilling/BoneRemoval.h"
#include "drilling/DrillingTool.h"
#include "drilling/SurgerySession.h"
#include "sound/DrillSoundSink.h"
#include "volume/VolumeData.h"

#include <algorithm>
#include <cmath>

namespace tsr {

namespace {

constexpr float kUnitMm = 51.2f;  // one volume-frame unit: the volume's 51.2 mm edge
constexpr float kMm = 1.0f / kUnitMm;
constexpr float kStep = static_cast<float>(Simulation::kStepSeconds);
constexpr float kClassicTick = 0.005f;  // the classic tick the tuned settings were made for
constexpr float kSolid = 0.2f;          // density the head cannot enter before it is cut below it
constexpr float kDefaultPushMm = 2.5f;  // how far past the surface the hand reaches on entering Drill
constexpr float kPushMinMm = -5.0f, kPushMaxMm = 8.0f;
constexpr float kWheelPushMm = 0.5f;             // per notch (120 units)
constexpr float kRightDragPushMm = 0.02f;        // per pixel
constexpr float kClassicUnitsPerPixel = 0.001f;  // 0.05 mm per pixel at any frame rate
constexpr float kFreeSpeedMm = 250.0f;           // fastest glide through air, mm per second
constexpr float kSubStepMm = 0.1f;               // never more than half a voxel per collision test
constexpr float kPickStepMm = 0.1f;
constexpr int kSoundEvery = 10;    // the sound thread hears of the drill at 100 Hz
constexpr int kOutlineEvery = 10;  // the outline test runs at 100 Hz
constexpr int kHeadDirections = 48;

bool finite(const Vector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}

Vector3 unitOr(const Vector3& v) {
    const float l = v.length();
    return l > 0.0f ? v / l : Vector3(0.0f, 0.0f, -1.0f);
}

// Entry and exit distances of a ray through the box [lo, hi]^3, or false when it misses.
bool clipToBox(const Vector3& o, const Vector3& d, float lo, float hi, float* t0, float* t1) {
    float a = 0.0f, b = 1e9f;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(d[axis]) < 1e-12f) {
            if (o[axis] < lo || o[axis] > hi) return false;
            continue;
        }
        float ta = (lo - o[axis]) / d[axis], tb = (hi - o[axis]) / d[axis];
        if (ta > tb) std::swap(ta, tb);
        a = std::max(a, ta);
        b = std::min(b, tb);
    }
    *t0 = a;
    *t1 = b;
    return a <= b;
}

HiddenSegments hiddenOf(const DrillSettings& s) {
    HiddenSegments h;
    h.drum = s.drumValue < 0.01f;
    h.malleus = s.malleusValue < 0.01f;
    h.incus = s.incusValue < 0.01f;
    h.innerEar = s.innerEarValue < 0.01f;
    return h;
}

}  // namespace

void poseFromSnapshot(const SimSnapshot& s, const Matrix4& viewInverse, DrillingTool& drill) {
    drill.position = transformPoint(viewInverse.inverse(), s.proxy);
    drill.orientation = s.orientation;
    drill.spinSpeed = s.spinSpeed;
    drill.spinAngle = s.spinAngle;
    drill.size = s.burSize;
    drill.active = s.active;
    drill.drilling = s.drilling;
    drill.contact = s.contact;
    drill.computePose(viewInverse);
}

Simulation::Simulation(DrillingTool& drill, VolumeData& volume) : drill_(drill), volume_(volume) {
    // points spread evenly over the head (a Fibonacci sphere): where it meets the bone
    headDirections_.reserve(kHeadDirections);
    const float golden = 2.39996323f;
    for (int i = 0; i < kHeadDirections; ++i) {
        const float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / kHeadDirections;
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        const float phi = golden * static_cast<float>(i);
        headDirections_.emplace_back(r * std::cos(phi), r * std::sin(phi), z);
    }
    state_.burSize = settings_.burSize;
    state_.burRadius = headRadius();
}

float Simulation::headRadius() const {
    // the head's sample points lie on this sphere; removal reaches a little past it
    const float model = drill_.outerHeadRadius();
    return 0.785f * settings_.burSize * (model > 0.0f ? model : 0.1713f);
}

float Simulation::densityAt(const Vector3& q) const {
    return sampleDensity(volume_, q, hiddenOf(settings_));
}

double Simulation::removalAmount() const {
    const double strength = settings_.sharpBur ? settings_.sharpStrength : settings_.diamondStrength;
    const double area = static_cast<double>(settings_.burSize) * settings_.burSize * 12.5663706;
    return area * strength * kStepSeconds;
}

std::vector<WarningEvent> Simulation::takeWarnings() {
    std::vector<WarningEvent> out;
    out.swap(warnings_);
    return out;
}

void Simulation::clearHistory() {
    batches_.clear(volume_);
}

void Simulation::restart() {
    // as constructed: a recording begun now replays from a fresh simulation
    clearHistory();
    settings_ = DrillSettings();
    mode_ = 3;
    steps_ = 0;
    state_ = SimSnapshot();
    state_.burSize = settings_.burSize;
    state_.burRadius = headRadius();
    last_ = StepInput();
    device_ = previousDevice_ = proxy_ = Vector3(0.5f, 0.5f, 0.5f);
    pushDepthMm_ = 0.0f;
    deviceDistance_ = -1.0f;
    placed_ = false;
    contact_ = false;
    normal_ = lift_ = force_ = deviceOffset_ = Vector3();
    spinSpeed_ = spinAngle_ = 0.0f;
    penDown_ = false;
    warnings_.clear();
    gate_ = MessageGate();
    repeatStep_ = ~0ull;
    repeatCount_ = 0;
}

bool Simulation::collides(const Vector3& centre) const {
    const HiddenSegments hidden = hiddenOf(settings_);
    if (sampleDensity(volume_, centre, hidden) > kSolid) return true;
    const float r = headRadius();
    for (const Vector3& d : headDirections_)
        if (sampleDensity(volume_, centre + r * d, hidden) > kSolid) return true;
    return false;
}

Vector3 Simulation::contactNormal(const Vector3& centre) const {
    // the density gradient at the head's deepest point: the surface's own normal, not the head's
    // sampling of it
    const HiddenSegments hidden = hiddenOf(settings_);
    const float r = headRadius();
    float deepest = kSolid;
    Vector3 at;
    for (const Vector3& d : headDirections_) {
        const float v = sampleDensity(volume_, centre + r * d, hidden);
        if (v > deepest) {
            deepest = v;
            at = centre + r * d;
        }
    }
    if (!(deepest > kSolid)) return Vector3();
    const float h = 0.2f * kMm;
    Vector3 g;
    for (int axis = 0; axis < 3; ++axis) {
        Vector3 e;
        e[axis] = h;
        g[axis] = sampleDensity(volume_, at + e, hidden) - sampleDensity(volume_, at - e, hidden);
    }
    const float l = g.length();
    return l > 0.0f ? -1.0f * (g / l) : Vector3();
}

Vector3 Simulation::pickSurface(const Vector3& eye, const Vector3& direction, bool* hit) const {
    *hit = false;
    float t0 = 0.0f, t1 = 0.0f;
    if (!clipToBox(eye, direction, 0.0f, 1.0f, &t0, &t1)) return eye;
    const float iso = std::max(settings_.isoValue, 0.05f);
    const HiddenSegments hidden = hiddenOf(settings_);
    const float step = kPickStepMm * kMm;
    for (float t = t0; t <= t1; t += step) {
        const Vector3 q = eye + t * direction;
        if (sampleDensity(volume_, q, hidden) > iso) {
            *hit = true;
            return q;
        }
    }
    return eye;
}

void Simulation::applyModeChange(const StepInput& in) {
    if (in.mode == mode_) return;
    if (in.mode == 1) {
        // entering Drill: the bur is put on the bone under the pointer, at the default push
        placed_ = false;
        pushDepthMm_ = kDefaultPushMm;
    }
    mode_ = in.mode;
}

void Simulation::updatePush(const StepInput& in) {
    pushDepthMm_ += in.wheelDelta / 120.0f * kWheelPushMm;
    pushDepthMm_ -= in.rightDragY * kRightDragPushMm;
    if (in.pressure >= 0.0f) {
        penDown_ = true;
        const float weight = std::max(settings_.pressureWeight, 0.0f) / 4.0f;
        pushDepthMm_ = -1.0f + 5.0f * weight * in.pressure;
    } else if (penDown_) {
        penDown_ = false;
        pushDepthMm_ = -2.0f;  // the pen lifted: the bur backs off the bone
    }
    pushDepthMm_ = std::clamp(pushDepthMm_, kPushMinMm, kPushMaxMm);
}

bool Simulation::pointedDevice(const StepInput& in, float pushMm, Vector3* out) {
    if (!in.pointerValid || !finite(in.rayDirection)) return false;
    const Vector3 eye = transformPoint(in.viewInverse, Vector3());
    const Vector3 dir = unitOr(rotateVector(in.viewInverse, in.rayDirection));
    bool hit = false;
    const Vector3 surface = pickSurface(eye, dir, &hit);
    if (hit) {
        // touching at push 0: the head's centre one radius before the surface
        *out = surface + (pushMm * kMm - headRadius()) * dir;
        return true;
    }
    // nothing under the pointer: keep the distance from the eye
    if (deviceDistance_ <= 0.0f) deviceDistance_ = (Vector3(0.5f, 0.5f, 0.5f) - eye).length();
    *out = eye + deviceDistance_ * dir;
    return true;
}

void Simulation::updateDevicePoint(const StepInput& in) {
    const Vector3 eye = transformPoint(in.viewInverse, Vector3());
    switch (settings_.steering) {
        case Steering::Device:
            if (in.deviceValid && finite(in.devicePosition))
                device_ = transformPoint(in.viewInverse, in.devicePosition) + deviceOffset_;
            break;
        case Steering::Classic: {
            const Vector3 move(
                kClassicUnitsPerPixel * in.dragX, -kClassicUnitsPerPixel * in.dragY,
                kClassicUnitsPerPixel * in.rightDragY - in.wheelDelta / 120.0f * kWheelPushMm * kMm);
            device_ += rotateVector(in.viewInverse, move);
            break;
        }
        case Steering::Pointing:
            pointedDevice(in, pushDepthMm_, &device_);
            break;
    }
    // never lost: the hand stays within reach of the volume
    const float margin = 2.0f * headRadius() + 0.02f;
    for (int axis = 0; axis < 3; ++axis) device_[axis] = std::clamp(device_[axis], -margin, 1.0f + margin);
    if (!finite(device_)) device_ = proxy_;
    deviceDistance_ = (device_ - eye).length();
}

void Simulation::place(const StepInput& in) {
    const Vector3 eye = transformPoint(in.viewInverse, Vector3());
    Vector3 point = proxy_;
    const bool device = settings_.steering == Steering::Device && in.deviceValid && finite(in.devicePosition);
    const Vector3 hand = device ? transformPoint(in.viewInverse, in.devicePosition) : Vector3();
    // on the surface under the pointer when there is one; a device without one starts where it is
    if (!pointedDevice(in, 0.0f, &point) && device) point = hand;
    proxy_ = finite(point) ? point : Vector3(0.5f, 0.5f, 0.5f);
    unstick(eye);
    // a device moves the hand's point from here on: its own frame is anchored to the placed head
    deviceOffset_ = device ? proxy_ - hand : Vector3();
    device_ = previousDevice_ = proxy_;
    placed_ = true;
}

void Simulation::unstick(const Vector3& eye) {
    // back along the line of sight until the head is free
    const Vector3 back = unitOr(eye - proxy_);
    const float step = 0.2f * kMm;
    for (int i = 0; i < 250 && collides(proxy_); ++i) proxy_ += step * back;
}

void Simulation::moveProxy(const Vector3& eye, bool drilling) {
    Vector3 delta = device_ - proxy_;
    // the hand points away sideways (more than the head's radius off the line of sight, or three radii
    // while cutting, when a sideways push cuts a trench): a blocked head may lift towards the eye
    const Vector3 sight = unitOr(proxy_ - eye);
    const Vector3 sideways = delta - delta.dot(sight) * sight;
    lift_ = sideways.length() > (drilling ? 3.0f : 1.0f) * headRadius() ? -1.0f * sight : Vector3();
    // a tracked hand is followed at once in free air (no drag on the device); the pointer's jumps are
    // smoothed by proxy_percentage
    const float share = settings_.steering == Steering::Device
                            ? 1.0f
                            : std::clamp(settings_.proxyPercentage, 1.0f, 100.0f) / 100.0f;
    const float alpha = 1.0f - std::pow(1.0f - share, kStep / 0.01f);
    Vector3 move = (share >= 1.0f ? 1.0f : alpha) * delta;
    const float maxMove = kFreeSpeedMm * kStep * kMm;
    const float length = move.length();
    if (length > maxMove) move = move * (maxMove / length);

    const int subSteps = std::clamp(static_cast<int>(std::ceil(move.length() / (kSubStepMm * kMm))), 1, 4);
    const Vector3 d = move / static_cast<float>(subSteps);
    bool blocked = false;
    for (int i = 0; i < subSteps; ++i) {
        const Vector3 candidate = proxy_ + d;
        if (!collides(candidate)) {
            proxy_ = candidate;
            continue;
        }
        blocked = true;
        // slide along the surface, else go as far as is free
        const Vector3 n = contactNormal(candidate);
        const float into = d.dot(n);
        const Vector3 tangential = into < 0.0f ? d - into * n : d;
        if (!collides(proxy_ + tangential)) {
            proxy_ += tangential;
            normal_ = n;
            break;
        }
        float lo = 0.0f, hi = 1.0f;
        for (int k = 0; k < 5; ++k) {
            const float mid = 0.5f * (lo + hi);
            if (collides(proxy_ + mid * d))
                hi = mid;
            else
                lo = mid;
        }
        proxy_ += lo * d;
        normal_ = n;
        break;
    }
    if (blocked && lift_.lengthSquared() > 0.0f) {
        // held in a hole while the hand points elsewhere: climb out, towards the eye when that is free,
        // else away from the tissue the head touches (the way the hole opens)
        const HiddenSegments hidden = hiddenOf(settings_);
        const float r = headRadius();
        Vector3 touching;
        for (const Vector3& dir : headDirections_)
            if (sampleDensity(volume_, proxy_ + (r + 0.1f * kMm) * dir, hidden) > kSolid) touching += dir;
        const Vector3 away = -1.0f * unitOr(touching);
        const float step = 2.0f * kSubStepMm * kMm;
        for (const Vector3& way : {lift_, unitOr(lift_ + away), away}) {
            if (!collides(proxy_ + step * way)) {
                proxy_ += step * way;
                break;
            }
        }
    }
    // in contact: the hand presses the head against tissue
    delta = device_ - proxy_;
    const float gap = delta.length();
    const float probe = std::min(gap, 0.05f * kMm);
    contact_ = blocked || (gap > 0.0f && collides(proxy_ + (probe / gap) * delta));
}

void Simulation::updateSpin(bool running) {
    if (running) {
        spinSpeed_ = std::min(spinSpeed_ + 70.0f * kStep, 100.0f);
        if (contact_) {
            // the load slows the bur as the classic tick's three reductions per contact did
            const float press = settings_.forceLimit > 0.0f
                                    ? std::clamp(force_.length() / settings_.forceLimit, 0.0f, 1.0f)
                                    : 0.0f;
            const float reduction = std::clamp(settings_.speedReduction, 0.0f, 1.0f);
            spinSpeed_ =
                std::max(spinSpeed_ * std::pow(reduction, 3.0f * press * kStep / kClassicTick), 0.5f);
        }
    } else {
        spinSpeed_ *= std::pow(0.85f, kStep / kClassicTick);
        if (spinSpeed_ < 0.5f) spinSpeed_ = 0.0f;
    }
    spinAngle_ += kStep * spinSpeed_;
}

void Simulation::raiseWarning(int segment) {
    if (steps_ == repeatStep_) {
        ++repeatCount_;
    } else {
        repeatCount_ = 0;
        repeatStep_ = steps_;
    }
    if (repeatCount_ < warningRepeatsNeeded(settings_.warningLevel)) return;
    if (hiddenOf(settings_).hides(segment)) return;
    if (!gate_.tryAccept()) return;
    warnings_.push_back(WarningEvent{segment, steps_});
}

void Simulation::removeBone(const StepInput& in, const Matrix4& viewMatrix) {
    const float limit = settings_.forceLimit > 0.0f ? settings_.forceLimit : 1.0f;
    const float press = contact_ ? std::clamp(force_.length() / limit, 0.0f, 1.0f) : 0.0f;
    // a loaded bur turns slowly yet cuts: full removal from 5 % of its speed
    const float spin = std::clamp(spinSpeed_ / 5.0f, 0.0f, 1.0f);
    const auto amount = static_cast<float>(removalAmount() * press * spin);
    if (!(amount > 0.0f)) return;

    drill_.position = transformPoint(viewMatrix, proxy_);
    drill_.orientation = in.orientation;
    drill_.spinAngle = spinAngle_;
    drill_.size = settings_.burSize;
    drill_.computePose(in.viewInverse);
    // the classic tick counted a voxel past 0.001 per 5 ms; a step's share keeps the warning levels
    const float countThreshold = 0.001f * kStep / kClassicTick;
    const int level = settings_.warningLevel;
    const HiddenSegments hidden = hiddenOf(settings_);
    bool changed = false;
    const auto carveAll = [&](const std::vector<Vector3>& points) {
        for (const Vector3& p : points) {
            const int before = batches_.openCount();
            const int count = carveVoxels(volume_, p, amount, countThreshold, batches_);
            changed = changed || batches_.openCount() != before;
            if (count > level) {
                const int segment = volume_.labelAt(static_cast<int>(volume_.dimX() * p.x()),
                                                    static_cast<int>(volume_.dimY() * p.y()),
                                                    static_cast<int>(volume_.dimZ() * p.z()));
                if (segment > 1 && !hidden.hides(segment)) raiseWarning(segment);
            }
        }
    };
    carveAll(drill_.outerSamples);
    carveAll(drill_.innerSamples);
    if (changed) ++state_.removalSteps;
}

bool Simulation::boneBetween(const Vector3& eye, const Vector3& point) const {
    const Vector3 toEye = eye - point;
    const float distance = toEye.length();
    if (distance <= 0.0f) return false;
    const Vector3 dir = toEye / distance;
    float t0 = 0.0f, t1 = 0.0f;
    if (!clipToBox(point, dir, 0.0f, 1.0f, &t0, &t1)) return false;
    const float start = std::max(t0, headRadius() + 0.3f * kMm);
    const float end = std::min(t1, distance);
    const float iso = std::max(settings_.isoValue, 0.05f);
    const HiddenSegments hidden = hiddenOf(settings_);
    for (float t = start; t < end; t += 0.2f * kMm)
        if (sampleDensity(volume_, point + t * dir, hidden) > iso) return true;
    return false;
}

void Simulation::publishPose(const StepInput& in, const Matrix4& viewMatrix) {
    drill_.position = transformPoint(viewMatrix, proxy_);
    drill_.orientation = in.orientation;
    drill_.spinSpeed = spinSpeed_;
    drill_.spinAngle = spinAngle_;
    drill_.size = settings_.burSize;
    drill_.active = in.toolActive;

    state_.step = steps_ + 1;
    state_.proxy = proxy_;
    state_.device = device_;
    state_.orientation = in.orientation;
    state_.spinSpeed = spinSpeed_;
    state_.spinAngle = spinAngle_;
    state_.burSize = settings_.burSize;
    state_.burRadius = headRadius();
    state_.active = in.toolActive;
    state_.contact = contact_;
    state_.force = rotateVector(viewMatrix, force_);
    state_.pushDepthMm = pushDepthMm_;
}

void Simulation::step(const StepInput& in) {
    settings_ = in.settings;
    volume_.mixWeight =
        static_cast<float>(settings_.sharpBur ? settings_.gaussWeightSharp : settings_.gaussWeightDiamond);
    if (in.clearHistory) clearHistory();
    applyModeChange(in);
    const Vector3 eye = transformPoint(in.viewInverse, Vector3());
    gate_.advance(kStep);

    if (in.undo && batches_.undo(volume_)) {
        ++state_.undos;
        if (collides(proxy_)) unstick(eye);
    }

    const bool drilling = mode_ == 1 && in.drillKey && !in.toolMenuOpen && in.toolActive;
    state_.drilling = drilling;
    if (mode_ == 1) {
        if (!placed_ || in.bringBack) place(in);
        previousDevice_ = device_;
        updatePush(in);
        updateDevicePoint(in);
        // something restored or loaded around the head: free it towards the eye
        if (collides(proxy_)) unstick(eye);
        moveProxy(eye, drilling);

        // the coupling: a spring from the head to the hand, damped by the hand's speed
        const float k = 0.1f * std::max(settings_.springForceFactor, 0.0f);  // N per mm
        const float c = 0.02f * std::max(settings_.dampingFactor, 0.0f);     // N s per mm
        const Vector3 stretchMm = kUnitMm * (proxy_ - device_);
        // damped by the hand's own speed: it arrives on the bone without ringing
        const Vector3 handSpeedMm = (kUnitMm / kStep) * (device_ - previousDevice_);
        Vector3 f = k * stretchMm - c * handSpeedMm;
        const float limit = std::max(settings_.forceLimit, 0.0f);
        const float magnitude = f.length();
        if (!std::isfinite(magnitude) || magnitude <= 0.0f)
            f = Vector3();
        else if (magnitude > limit)
            f = f * (limit / magnitude);
        force_ = f;
    } else {
        force_ = Vector3();
        contact_ = false;
    }

    updateSpin(drilling);
    const Matrix4 viewMatrix = in.viewInverse.inverse();  // once a step: cutting and the pose both need it
    if (drilling) {
        removeBone(in, viewMatrix);
        batches_.addDrillingTime(volume_, kStepSeconds);
    }

    publishPose(in, viewMatrix);
    if (mode_ == 1 && steps_ % kOutlineEvery == 0) state_.hidden = boneBetween(eye, proxy_);
    if (mode_ != 1) state_.hidden = false;

    if (sound_ && steps_ % kSoundEvery == 0) {
        if (drilling) {
            sound_->setDrillOn(true);
            sound_->updatePitch(std::clamp(spinSpeed_ * 1.5f * 0.01f, 0.8f, 1.0f), contact_);
        } else {
            sound_->updatePitch(1.0f, false);
            sound_->setDrillOn(false);
        }
        sound_->setListenerPosition(2.0f * drill_.position);
    }
    if (observer_) observer_->stepDone(steps_, in, state_);
    last_ = in;
    ++steps_;
}

}  // namespace tsr
