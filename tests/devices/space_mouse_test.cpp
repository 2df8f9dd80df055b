/*
 * Tests how raw 3D-mouse bytes become a position, an orientation and buttons. Byte tables first
 * exercise the parser and the choice of interface. The rate tests then queue reports, a fake
 * transport hands them over one per read, and polling with a time step turns the last deflection
 * into movement. The device keeps its state between polls and between table rows, so the order of
 * sends and polls matters. The last test opens the real library and passes with or without a 3D
 * mouse attached.
 */
#include "devices/HidSpaceMouse.h"
#include "devices/SpaceMouseReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace tsr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- report parsing

struct ParseCase {
    const char* name;
    Bytes bytes;
    // Empty where the parser must refuse the bytes.
    std::optional<SpaceMouseReport> expected;
};

SpaceMouseReport translation(std::int16_t x, std::int16_t y, std::int16_t z) {
    SpaceMouseReport r;
    r.hasTranslation = true;
    r.translation = {x, y, z};
    return r;
}
SpaceMouseReport rotation(std::int16_t x, std::int16_t y, std::int16_t z) {
    SpaceMouseReport r;
    r.hasRotation = true;
    r.rotation = {x, y, z};
    return r;
}
SpaceMouseReport motion(std::array<std::int16_t, 3> t, std::array<std::int16_t, 3> rot) {
    SpaceMouseReport r = translation(t[0], t[1], t[2]);
    r.hasRotation = true;
    r.rotation = rot;
    return r;
}
// A mask of 0 still sets hasButtons, because a release is a report in its own right and differs
// from bytes that were refused.
SpaceMouseReport buttons(std::uint32_t mask) {
    SpaceMouseReport r;
    r.hasButtons = true;
    r.buttons = mask;
    return r;
}

TEST(SpaceMouseReport, ParsesRecordedReports) {
    // Axis values are signed 16-bit, low byte first: 0x5e 0x01 is 0x015e = 350, and 0xa2 0xfe is
    // 0xfea2 = -350. For id 1 the length decides the content: 10 bytes give the translation alone,
    // 13 bytes add a rotation, and 15 bytes give the same two parts with the padding ignored.
    const std::vector<ParseCase> cases = {
        {"translation", {0x01, 0x5e, 0x01, 0xa2, 0xfe, 0x00, 0x00}, translation(350, -350, 0)},
        {"translation extremes", {0x01, 0xff, 0x7f, 0x00, 0x80, 0xff, 0xff}, translation(32767, -32768, -1)},
        {"translation, partial rotation ignored",
         {0x01, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x06},
         translation(10, 0, 0)},
        {"newer combined report",
         {0x01, 0x0c, 0x00, 0xf4, 0xff, 0x2c, 0x01, 0x9c, 0xff, 0x00, 0x00, 0x64, 0x00},
         motion({12, -12, 300}, {-100, 0, 100})},
        {"combined report with padding",
         {0x01, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0xaa, 0xbb},
         motion({1, 2, 3}, {4, 5, 6})},
        {"rotation", {0x02, 0x9c, 0xff, 0x00, 0x00, 0x5e, 0x01}, rotation(-100, 0, 350)},
        {"left button", {0x03, 0x01, 0x00}, buttons(0x1)},
        {"right button", {0x03, 0x02}, buttons(0x2)},
        {"released", {0x03, 0x00, 0x00}, buttons(0)},
        {"button in the second byte", {0x03, 0x00, 0x01}, buttons(0x100)},
        {"only four mask bytes", {0x03, 0x01, 0x02, 0x03, 0x84, 0xff, 0xff}, buttons(0x84030201u)},
        {"empty", {}, std::nullopt},
        {"translation too short", {0x01, 0x5e, 0x01, 0xa2, 0xfe, 0x00}, std::nullopt},
        {"rotation too short", {0x02, 0x01}, std::nullopt},
        {"buttons without a mask", {0x03}, std::nullopt},
        {"battery report", {0x17, 0x64}, std::nullopt},
        {"report id 0", {0x00, 1, 2, 3, 4, 5, 6}, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseSpaceMouseReport(c.bytes), c.expected);
    }
}

TEST(SpaceMouseReport, HostileBytesOfEveryLengthAreSafe) {
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (std::size_t length = 0; length <= 80; ++length) {
        for (int round = 0; round < 20; ++round) {
            // exactly `length` bytes on the heap: the sanitizer build catches any read past them
            std::vector<std::uint8_t> bytes(length);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            // A random first byte would seldom be an id the parser accepts, so the first four
            // rounds of each length force the ids 0 to 3 and reach the length checks behind them.
            if (length > 0 && round < 4) bytes[0] = static_cast<std::uint8_t>(round);
            const auto report = parseSpaceMouseReport(bytes);
            if (!report) continue;
            EXPECT_TRUE(report->hasTranslation || report->hasRotation || report->hasButtons);
            // An accepted button report needs its id and one mask byte, and a motion report needs
            // its id and three 16-bit axes: 1 + 3 * 2 = 7 bytes.
            EXPECT_GE(length, report->hasButtons ? 2u : 7u);
        }
    }
}

// The result is an index into the list, or -1 when no entry is a known device. In the third case
// index 1 already has the right vendor and product, yet index 2 wins for being the motion
// interface of the same receiver.
TEST(SpaceMouseReport, PicksTheMultiAxisInterfaceOfAKnownDevice) {
    const HidCandidate keyboard{0x046d, 0xc52b, 1, 6, "kbd"};  // same vendor, not a 3D mouse
    const HidCandidate receiverKeys{0x256f, 0xc652, 1, 6, "rx-keys"};
    const HidCandidate receiverMotion{0x256f, 0xc652, 1, 8, "rx-motion"};
    const HidCandidate oldMouse{0x046d, 0xc626, 0, 0, "old"};  // backend without usages
    struct Case {
        const char* name;
        std::vector<HidCandidate> list;
        int expected;
    } cases[] = {
        {"nothing", {}, -1},
        {"no 3D mouse", {keyboard}, -1},
        {"multi-axis interface preferred", {keyboard, receiverKeys, receiverMotion}, 2},
        {"first of unknown usage", {keyboard, oldMouse, receiverKeys}, 1},
        {"any interface as a fallback", {receiverKeys}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickSpaceMouse(c.list), c.expected);
    }
    EXPECT_TRUE(isSpaceMouse(0x046d, 0xc603));
    EXPECT_TRUE(isSpaceMouse(0x256f, 0xc652));
    EXPECT_FALSE(isSpaceMouse(0x256f, 0xc603));  // product of the other vendor
}

// ---- the rate device on recorded reports

// Queued reports; an entry may claim a length beyond the buffer or stand for a read error.
class FakeTransport final : public HidTransport {
public:
    struct Entry {
        Bytes bytes;
        int claimed = -2;  // -2: the real length; -1: a read error; else this length
    };
    // Not owned: the queue must outlive the transport, and tests keep adding to it while the
    // device is being polled.
    std::deque<Entry>* queue;
    explicit FakeTransport(std::deque<Entry>* q) : queue(q) {}
    int read(std::span<std::uint8_t> buffer) override {
        if (queue->empty()) return 0;
        Entry e = std::move(queue->front());
        queue->pop_front();
        if (e.claimed == -1) return -1;
        // Never writes past the caller's buffer, even when the entry claims more. A claim of 5000
        // therefore returns 5000 with just the real bytes copied, which the device has to survive
        // by itself.
        const std::size_t n = std::min(e.bytes.size(), buffer.size());
        std::copy_n(e.bytes.begin(), n, buffer.begin());
        return e.claimed == -2 ? static_cast<int>(n) : e.claimed;
    }
};

// Builds a 7-byte report, the inverse of the parser's decoding. For example -2000 becomes 0xf830
// and is sent as 0x30, 0xf8. Values must fit in 16 signed bits to arrive unchanged.
Bytes axesReport(std::uint8_t id, int x, int y, int z) {
    Bytes b{id};
    for (int v : {x, y, z}) {
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        b.push_back(static_cast<std::uint8_t>(u & 0xff));
        b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return b;
}

class SpaceMouseRate : public ::testing::Test {
protected:
    static constexpr double kFullSpeed = 40.0 / 51.2;  // units per second
    const Vector3 start{0.5f, 0.25f, 1.0f};
    // Declared before the mouse, whose transport points to it, so that it is built first and
    // destroyed last.
    std::deque<FakeTransport::Entry> queue;
    HidSpaceMouse mouse{std::make_unique<FakeTransport>(&queue), start};

    void send(Bytes bytes) { queue.push_back({std::move(bytes)}); }
    DeviceSample run(double seconds, double dt = 0.001) {
        DeviceSample s;
        // Rounding keeps the step count right when the division lands just below a whole number;
        // truncation would then lose a step. The sample returned is that of the last poll.
        for (int i = 0, n = static_cast<int>(std::lround(seconds / dt)); i < n; ++i) s = mouse.poll(dt);
        return s;
    }
    void expectMoved(const Vector3& p, double dx, double dy, double dz, double tol = 1e-4) {
        EXPECT_NEAR(p.x() - start.x(), dx, tol);
        EXPECT_NEAR(p.y() - start.y(), dy, tol);
        EXPECT_NEAR(p.z() - start.z(), dz, tol);
    }
};

TEST_F(SpaceMouseRate, FullDeflectionMovesAtFullSpeedAlongTheViewAxis) {
    struct Case {
        const char* name;
        int x, y, z;
        double dx, dy, dz;  // in full-speed seconds
    } cases[] = {
        {"right", 350, 0, 0, 1, 0, 0},
        {"toward the user: out of the screen", 0, 350, 0, 0, 0, 1},
        {"pressed down", 0, 0, 350, 0, -1, 0},
        {"pulled up and left, clipped beyond full scale", -2000, 0, -32768, -1, 1, 0},
    };
    // The device is shared by all rows, so each one resets the position, and its report replaces
    // the rate left by the row before. Device y maps to view z, and device z to view -y: a z of
    // -32768 is clipped to full scale and moves up at +1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mouse.setPosition(start);
        send(axesReport(1, c.x, c.y, c.z));
        const DeviceSample s = run(1.0);
        EXPECT_TRUE(s.valid);
        // One step at full speed covers 0.001 * 0.78125, about 0.0008, which is more than the
        // tolerance. The report must therefore take effect in the very poll that reads it.
        expectMoved(s.position, c.dx * kFullSpeed, c.dy * kFullSpeed, c.dz * kFullSpeed);
        EXPECT_EQ(s.orientation, Matrix4::identity());
    }
}

TEST_F(SpaceMouseRate, DeadZoneAndProportionalDeflection) {
    const SpaceMouseScales scales;
    EXPECT_EQ(HidSpaceMouse::deflection(scales.deadZone, scales), 0.0);
    EXPECT_EQ(HidSpaceMouse::deflection(-scales.deadZone, scales), 0.0);
    EXPECT_GT(HidSpaceMouse::deflection(scales.deadZone + 1, scales), 0.0);
    // Deflection grows from 0 at the edge of the dead zone to 1 at full scale, so the midpoint
    // between them gives one half. The tolerance absorbs the integer division.
    const int half = (scales.deadZone + scales.fullScale) / 2;
    EXPECT_NEAR(HidSpaceMouse::deflection(-half, scales), -0.5, 0.01);

    send(axesReport(1, 5, -12, 12));  // a resting hand's noise
    expectMoved(run(2.0).position, 0, 0, 0, 0.0);
}

TEST_F(SpaceMouseRate, RateHoldsUntilTheNextReport) {
    send(axesReport(1, 350, 0, 0));
    run(0.5);  // one report, then silence while the cap stays deflected
    // The cap at rest sends zeros, and these end the movement. Had the rate lapsed during the
    // silence, the distance would fall short of 0.5 * 0.78125 = 0.39.
    send(axesReport(1, 0, 0, 0));
    const DeviceSample s = run(0.5);
    expectMoved(s.position, 0.5 * kFullSpeed, 0, 0);
}

TEST_F(SpaceMouseRate, RotationTurnsTheOrientation) {
    const double rate = SpaceMouseScales{}.turnRadPerS;
    // about the device's down axis: the view's -y
    send(axesReport(2, 0, 0, 350));
    const DeviceSample s = run(1.0);
    const Matrix4 expected = Matrix4::rotationY(static_cast<float>(-rate));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(s.orientation[i], expected[i], 1e-4) << i;
    expectMoved(s.position, 0, 0, 0, 0.0);

    // a long tumble on all axes stays a rotation; the newer combined report turns and moves at once
    Bytes combined = axesReport(1, 350, 0, 0);
    const Bytes turn = axesReport(2, 200, -300, 350);
    // Skips the id of the second report: 7 bytes plus 6 make the 13 of a combined report.
    combined.insert(combined.end(), turn.begin() + 1, turn.end());
    send(combined);
    // At the default step this is 20000 small turns, enough for accumulated rounding errors to
    // show as a skewed or scaled matrix.
    const DeviceSample t = run(20.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float d = 0.0f;
            // Dot products of the matrix's columns: 1 with themselves and 0 with each other, as a
            // pure rotation requires.
            for (int k = 0; k < 3; ++k) d += t.orientation(k, i) * t.orientation(k, j);
            EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-5);
        }
    // Movement stays on the view's x axis while the orientation tumbles; if the turn steered it,
    // the distance would be less than 20 * 0.78125 = 15.6.
    EXPECT_NEAR(t.position.x() - start.x(), 20.0 * kFullSpeed, 1e-3);
}

// Just the two lowest bits get through: the bytes 0xfc 0xff form the mask 0xfffc, which has
// neither and reads as 0.
TEST_F(SpaceMouseRate, ButtonsMapToRunAndBringBack) {
    struct Case {
        Bytes report;
        std::uint32_t expected;
    } cases[] = {
        {{0x03, 0x01}, 0x1},       {{0x03, 0x02}, 0x2}, {{0x03, 0x03}, 0x3},
        {{0x03, 0xfc, 0xff}, 0x0}, {{0x03, 0x00}, 0},
    };
    for (const Case& c : cases) {
        send(c.report);
        EXPECT_EQ(mouse.poll(0.001).buttons, c.expected);
        EXPECT_EQ(mouse.poll(0.001).buttons, c.expected);  // held
    }
}

TEST_F(SpaceMouseRate, GarbageBetweenReportsChangesNothing) {
    send(axesReport(1, 350, 0, 0));
    send({0x03, 0x01});
    // A step of zero takes in reports without moving the hand, so the full second below starts
    // from the initial position.
    mouse.poll(0.0);
    // The transport returns 0 here, the same as for an empty queue, so a reader that stops at 0
    // meets the remaining entries in a later poll.
    queue.push_back({{}});                     // empty read
    queue.push_back({{0x01, 0x00}});           // short translation
    queue.push_back({{0x02}});                 // short rotation
    queue.push_back({{0x17, 1, 2, 3}});        // unknown id
    queue.push_back({{0x17, 0, 0, 0}, 5000});  // claims more than the buffer holds
    const DeviceSample s = run(1.0);
    EXPECT_TRUE(s.valid);
    expectMoved(s.position, kFullSpeed, 0, 0);
    EXPECT_EQ(s.buttons, 0x1u);
    EXPECT_EQ(s.orientation, Matrix4::identity());
}

TEST_F(SpaceMouseRate, ReadErrorStopsTheHandAndKeepsItsPoint) {
    send(axesReport(1, 350, 0, 0));
    send({0x03, 0x01});
    const Vector3 before = run(0.5).position;
    queue.push_back({{}, -1});
    const DeviceSample lost = mouse.poll(0.001);
    EXPECT_FALSE(lost.valid);
    EXPECT_EQ(lost.buttons, 0u);
    EXPECT_EQ(lost.position, before);
    // The queue is empty again, so reads succeed and the sample is valid, but the hand stays put
    // until a new report sets a rate.
    const DeviceSample later = run(1.0);  // no stale rate after the error
    EXPECT_TRUE(later.valid);
    EXPECT_EQ(later.position, before);
}

TEST_F(SpaceMouseRate, BadStepsAreBounded) {
    send(axesReport(1, 350, 0, 0));
    // A NaN or negative step must count as no time at all, even with a full deflection pending; a
    // single NaN added to the position would never leave it.
    mouse.poll(std::nan(""));
    mouse.poll(-1.0);
    expectMoved(mouse.poll(0.0).position, 0, 0, 0, 0.0);
    const double stall = SpaceMouseScales{}.maxPollSeconds;
    // A 30 s stall would otherwise throw the hand 30 * 0.78125 = 23.4 units in one step.
    expectMoved(mouse.poll(30.0).position, stall * kFullSpeed, 0, 0);
    mouse.setPosition({std::nanf(""), 0.0f, 0.0f});  // ignored
    EXPECT_TRUE(std::isfinite(mouse.position().x()));
}

TEST(SpaceMouseOpen, AbsentDeviceGivesOneLine) {
    for (int attempt = 0; attempt < 2; ++attempt) {  // the library starts and stops again
        std::string message;
        const auto device = openSpaceMouse(&message, {0.5f, 0.5f, 0.5f});
        // Both outcomes give a message, so this is checked before the absent device is skipped.
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos);
        if (!device) continue;  // a 3D mouse on this machine
        EXPECT_STREQ(device->name(), "3D mouse");
    }
    EXPECT_NO_FATAL_FAILURE((void)openSpaceMouse(nullptr));
}

}  // namespace
}  // namespace tsr
