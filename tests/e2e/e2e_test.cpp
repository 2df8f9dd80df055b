// The real program on the generated data set, driven by real X events: start a surgery, take the sharp
// bur, drill, save, undo, save again, take a screenshot and quit; then check what it left behind.
#include "Simulator.h"

#include "settings/ParameterSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tsr::e2e {
namespace {

using namespace std::chrono_literals;

const char* const kSettings = "../Settings/default_settings.xml";

/// Leaves the run tree as it was: the settings restored, the test's sessions and screenshot removed.
struct RunTreeGuard {
    std::string saved = readFile(kSettings);
    QStringList files;
    ~RunTreeGuard() {
        if (!saved.empty()) std::ofstream(kSettings, std::ios::binary) << saved;
        for (const QString& f : files) QFile::remove(f);
    }
};

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

/// Voxels that differ between two volumes, and how far they lie from the line that fits them best
/// (the drill's path), in normalised volume coordinates.
struct Difference {
    long voxels = 0;
    long increased = 0;
    double farthest99 = 0.0;  // 99th percentile of the distance from the path
};

Difference compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int dimX,
                   int dimY, int dimZ) {
    Difference d;
    std::vector<std::array<double, 3>> points;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] == b[i]) continue;
        ++d.voxels;
        if (b[i] > a[i]) ++d.increased;
        points.push_back({static_cast<double>(i % dimX) / dimX, static_cast<double>((i / dimX) % dimY) / dimY,
                          static_cast<double>(i / (static_cast<std::size_t>(dimX) * dimY)) / dimZ});
    }
    if (points.size() < 2) return d;
    std::array<double, 3> mean{};
    for (const auto& p : points)
        for (int k = 0; k < 3; ++k) mean[k] += p[k] / static_cast<double>(points.size());
    double cov[3][3] = {};
    for (const auto& p : points)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) cov[r][c] += (p[r] - mean[r]) * (p[c] - mean[c]);
    // the principal axis by power iteration
    std::array<double, 3> axis{1.0, 1.0, 1.0};
    for (int it = 0; it < 50; ++it) {
        std::array<double, 3> next{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) next[r] += cov[r][c] * axis[c];
        const double len = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (len == 0.0) break;
        for (int k = 0; k < 3; ++k) axis[k] = next[k] / len;
    }
    std::vector<double> distance;
    distance.reserve(points.size());
    for (const auto& p : points) {
        const double v[3] = {p[0] - mean[0], p[1] - mean[1], p[2] - mean[2]};
        const double along = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
        distance.push_back(std::sqrt(std::max(0.0, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - along * along)));
    }
    const std::size_t k = distance.size() * 99 / 100;
    std::nth_element(distance.begin(), distance.begin() + static_cast<std::ptrdiff_t>(k), distance.end());
    d.farthest99 = distance[k];
    return d;
}

TEST(EndToEnd, DrillSaveUndoScreenshotQuit) {
    ASSERT_TRUE(QFileInfo("tessaroc").isExecutable()) << "build the program first";
    ASSERT_TRUE(QFile::exists("../Data/voxel_data.vdf")) << "generate the data set first";
    RunTreeGuard guard;
    ASSERT_FALSE(guard.saved.empty());
    const QString first = QDir("../Sessions/e2e_first.vd").absolutePath();
    const QString second = QDir("../Sessions/e2e_second.vd").absolutePath();
    const QString firstRecording = QString(first).replace(".vd", ".tsrrec");
    const QString secondRecording = QString(second).replace(".vd", ".tsrrec");
    const QString replayed = QDir("../Sessions/e2e_replayed.vd").absolutePath();
    guard.files << first << second << firstRecording << secondRecording << replayed;
    for (const QString& f : {first, second, firstRecording, secondRecording, replayed}) QFile::remove(f);
    const QStringList shotsBefore = QDir("../Screenshots").entryList({"*.bmp"}, QDir::Files);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);

    Simulator sim;
    ASSERT_TRUE(sim.serverRunning());
    ASSERT_TRUE(sim.start(90s)) << sim.standardError().toStdString();
    Simulator::sleep(5s);  // the intro ends a few frames after the window appears
    sim.focus();
    const QRect view = sim.viewRect();

    sim.startSurgeryWithSharpBur();
    sim.drill(6s);
    Simulator::sleep(1s);
    sim.fileMenu(3);  // Save
    sim.answerFileDialog(first);
    // each U gives back about a second of drilling, the most recent first; the bur may have left the
    // bone before D was released, so go back far enough to reach the cutting
    for (int i = 0; i < 24; ++i) {
        sim.key("u");
        Simulator::sleep(150ms);
    }
    sim.fileMenu(3);  // Save
    sim.answerFileDialog(second);
    sim.key("g");
    Simulator::sleep(2s);
    sim.key("Escape");
    const int status = sim.waitForExit(60s);
    const QString errors = sim.standardError();
    ASSERT_EQ(status, 0) << errors.toStdString();

    // the log: the start-up refreshes, the drill's observer, the tool menu
    const std::string log = readFile("logfile.txt");
    EXPECT_GE(countOf(log, "updating QT gui:"), 2) << log;
    EXPECT_GE(countOf(log, "control off"), 1);
    EXPECT_EQ(log.find("Save session failed"), std::string::npos) << log;

    // the screenshot: the view's size, the watermark in its corner and bone in the middle
    QStringList shots = QDir("../Screenshots").entryList({"*.bmp"}, QDir::Files, QDir::Time);
    for (const QString& s : shotsBefore) shots.removeAll(s);
    ASSERT_EQ(shots.size(), 1) << log;
    const QString shotPath = QDir("../Screenshots").filePath(shots.first());
    guard.files << shotPath;
    const QImage shot(shotPath);
    ASSERT_FALSE(shot.isNull());
    // the view as laid out by the program (its number labels widen the docks a little)
    EXPECT_EQ(shot.height(), view.height());
    EXPECT_NEAR(shot.width(), view.width(), view.width() / 10);
    const QImage mark = QImage("../Data/Textures/wm.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(mark.isNull());
    const int y0 = shot.height() - mark.height() - 20;
    long below = 0;
    for (int y = 0; y < mark.height(); y += 3) {
        for (int x = 0; x < mark.width(); x += 3) {
            const QRgb s = shot.pixel(25 + x, y0 + y), m = mark.pixel(x, y);
            // a blend is the mean of picture and mark: never below half the mark
            if (qRed(s) < qRed(m) / 2 || qGreen(s) < qGreen(m) / 2 || qBlue(s) < qBlue(m) / 2) ++below;
        }
    }
    EXPECT_EQ(below, 0);
    const QRgb background = shot.pixel(shot.width() - 2, 2);
    long bone = 0, total = 0;
    for (int y = shot.height() / 4; y < 3 * shot.height() / 4; y += 4) {
        for (int x = shot.width() / 4; x < 3 * shot.width() / 4; x += 4, ++total) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
                    std::abs(qBlue(p) - qBlue(background)) >
                30)
                ++bone;
        }
    }
    EXPECT_GT(bone, total / 10) << "the middle of the screenshot shows no bone: " << shotPath.toStdString();

    // the sessions: drilled near the path only, and undo gives some of it back
    const std::vector<unsigned char> untouched = volumePayload("../Data/voxel_data.vdf");
    const std::vector<unsigned char> drilled = volumePayload(first.toStdString());
    const std::vector<unsigned char> undone = volumePayload(second.toStdString());
    ASSERT_FALSE(untouched.empty());
    ASSERT_EQ(drilled.size(), untouched.size());
    ASSERT_EQ(undone.size(), untouched.size());
    const Difference d1 = compare(untouched, drilled, 256, 256, 512);
    const Difference d2 = compare(untouched, undone, 256, 256, 512);
    EXPECT_GT(d1.voxels, 0) << "nothing was drilled";
    EXPECT_EQ(d1.increased, 0) << "drilling only removes bone";
    // a tube round the path the bur took (a bur is at most 0.42 across), not changes all over the volume
    EXPECT_LT(d1.farthest99, 0.2) << "changes far from the drill's path";
    EXPECT_LT(d2.voxels, d1.voxels);

    // every save wrote the surgery's recording beside it; replayed headless, each gives the same bytes
    for (const auto& [session, recording] : {std::pair{first, firstRecording}, std::pair{second, secondRecording}}) {
        SCOPED_TRACE(recording.toStdString());
        ASSERT_TRUE(QFile::exists(recording));
        QProcess replay;
        replay.start("./tessaroc-replay", {recording, "--out", replayed});
        ASSERT_TRUE(replay.waitForFinished(240000));
        EXPECT_EQ(replay.exitCode(), 0) << replay.readAllStandardError().toStdString();
        EXPECT_EQ(volumePayload(replayed.toStdString()), volumePayload(session.toStdString()))
            << "the replay differs from the session saved with the recording";
        QFile::remove(replayed);
    }

    // the settings: written back at exit and still readable
    EXPECT_GE(QFileInfo(kSettings).lastModified(), started);
    ParameterValues values;
    std::string error;
    std::ifstream in(kSettings, std::ios::binary);
    EXPECT_TRUE(readParameters(in, values, &error)) << error;
    EXPECT_FALSE(values.use_stereo);
    EXPECT_TRUE(values.use_background);
    EXPECT_EQ(values.gold_drill_strength, 100.0);  // the slider dragged in this run is kept
}

}  // namespace
}  // namespace tsr::e2e
