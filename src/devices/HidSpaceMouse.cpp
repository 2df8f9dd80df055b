/*
 * Turns the reports of a 3D mouse into a moving position and orientation. Each poll drains the
 * pending reports into held raw counts, scales these to shares of full speed, changes them to view
 * axes and integrates them over the elapsed time. The counts persist between polls, so a cap held
 * still keeps the hand moving without new reports. Position and rotation are kept in double and
 * narrowed to float only in the sample.
 */
#include "devices/HidSpaceMouse.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tsr {

// position_ starts at zero because setPosition ignores a start that is not finite.
HidSpaceMouse::HidSpaceMouse(std::unique_ptr<HidTransport> transport, const Vector3& start,
                             SpaceMouseScales scales)
    : transport_(std::move(transport)), scales_(scales), position_{0.0, 0.0, 0.0} {
    setPosition(start);
    // The dead zone is clamped first, since the full scale must end up above it.
    scales_.deadZone = std::max(scales_.deadZone, 0);
    scales_.fullScale = std::max(scales_.fullScale, scales_.deadZone + 1);
}

// With a dead zone of 12 and a full scale of 350, 181 counts give 169 / 338 = 0.5 and -400 gives
// -1. Subtracting the dead zone lets motion start from zero instead of jumping at its edge.
double HidSpaceMouse::deflection(int counts, const SpaceMouseScales& scales) {
    const int magnitude = std::abs(counts);
    if (magnitude <= scales.deadZone) return 0.0;
    // This function is public and static, so the scales may not have been through the
    // constructor's clamping.
    const double span = std::max(scales.fullScale - scales.deadZone, 1);
    const double share = std::min((magnitude - scales.deadZone) / span, 1.0);
    return counts < 0 ? -share : share;
}

std::array<double, 3> HidSpaceMouse::toViewFrame(const std::array<double, 3>& d) {
    return {d[0], -d[2], d[1]};  // a proper rotation, so rotation rates map alike
}

// Later reports overwrite earlier ones, and only the parts a report carries are replaced. Reports
// beyond the limit wait for the next poll.
void HidSpaceMouse::readPending(bool* ok) {
    *ok = true;
    if (!transport_) return;
    std::array<std::uint8_t, kReportBytes> buffer{};
    for (int i = 0; i < kMaxReportsPerPoll; ++i) {
        const int n = transport_->read(buffer);
        if (n == 0) return;
        if (n < 0) {
            *ok = false;
            return;
        }
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size());
        const auto report = parseSpaceMouseReport(std::span<const std::uint8_t>(buffer.data(), length));
        if (!report) continue;
        if (report->hasTranslation) translation_ = report->translation;
        if (report->hasRotation) rotationRate_ = report->rotation;
        if (report->hasButtons) buttons_ = report->buttons;
    }
}

void HidSpaceMouse::turn(const std::array<double, 3>& omega, double dt) {
    const double rate = std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]);
    const double angle = rate * dt;
    // At rest the rate is zero, and the axis below would be a division by zero.
    if (angle <= 0.0) return;
    const double k[3] = {omega[0] / rate, omega[1] / rate, omega[2] / rate};
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    // Rodrigues: the turn is about a view-frame axis, so it multiplies from the left
    const double d[3][3] = {
        {t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1]},
        {t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0]},
        {t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c},
    };
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = d[i][0] * rotation_[0][j] + d[i][1] * rotation_[1][j] + d[i][2] * rotation_[2][j];
    // Gram-Schmidt on the columns: rounding must not let the frame drift from a rotation
    auto column = [&](int j) { return std::array<double, 3>{r[0][j], r[1][j], r[2][j]}; };
    auto unit = [](std::array<double, 3> v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::array<double, 3>{v[0] / l, v[1] / l, v[2] / l};
    };
    const auto a = unit(column(0));
    auto b = column(1);
    const double ab = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    // The part along a is taken out before scaling, which leaves b perpendicular to it.
    b = unit({b[0] - ab * a[0], b[1] - ab * a[1], b[2] - ab * a[2]});
    // Taking the third column as a cross product keeps the frame right-handed.
    const std::array<double, 3> cz = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                      a[0] * b[1] - a[1] * b[0]};
    for (int i = 0; i < 3; ++i) {
        rotation_[i][0] = a[i];
        rotation_[i][1] = b[i];
        rotation_[i][2] = cz[i];
    }
}

DeviceSample HidSpaceMouse::poll(double dt) {
    bool ok = true;
    readPending(&ok);
    // Without this reset a device lost in mid-push would keep the hand moving for good.
    if (!ok) {
        translation_ = {};
        rotationRate_ = {};
        buttons_ = 0;
    }
    // A NaN added to the position would never leave it again.
    if (!std::isfinite(dt) || dt < 0.0) dt = 0.0;
    // With the default scales, a stall of 2 s counts as 0.1 s and moves an axis by at most 4 mm.
    dt = std::min(dt, scales_.maxPollSeconds);

    std::array<double, 3> move{}, spin{};
    for (int i = 0; i < 3; ++i) {
        move[i] = deflection(translation_[i], scales_);
        spin[i] = deflection(rotationRate_[i], scales_);
    }
    move = toViewFrame(move);
    spin = toViewFrame(spin);
    // Positions are in units of 51.2 mm, so 40 mm/s is 0.78125 units per second.
    const double speed = scales_.speedMmPerS / kMmPerUnit;
    for (int i = 0; i < 3; ++i) position_[i] += move[i] * speed * dt;
    for (double& w : spin) w *= scales_.turnRadPerS;
    turn(spin, dt);

    DeviceSample sample;
    sample.valid = ok;
    sample.position = position();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sample.orientation(i, j) = static_cast<float>(rotation_[i][j]);
    sample.buttons = buttons_ & 0x3u;
    return sample;
}

// Rejects the whole point if one coordinate is not finite, keeping the old position.
void HidSpaceMouse::setPosition(const Vector3& p) {
    if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) return;
    for (int i = 0; i < 3; ++i) position_[i] = p[i];
}

Vector3 HidSpaceMouse::position() const {
    return {static_cast<float>(position_[0]), static_cast<float>(position_[1]),
            static_cast<float>(position_[2])};
}

}  // namespace tsr
