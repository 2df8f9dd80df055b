// tessaroc-replay: repeats a recorded surgery headless on the data set and writes the session file it
// ends in. Run from the run tree's bin/ (the data set is ../Data).
#include "drilling/DrillMesh.h"
#include "drilling/DrillingTool.h"
#include "scans/SpecimenInfo.h"
#include "settings/AtomicFile.h"
#include "settings/Log.h"
#include "settings/ParameterSettings.h"
#include "simulation/Recording.h"
#include "simulation/Replay.h"
#include "volume/VolumeData.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tsr;

namespace {

void usage(std::FILE* to) {
    std::fputs(
        "usage: tessaroc-replay REC --out SESSION.vd [--data DIR] [--specimen DIR] [--frames DIR --every N]\n"
        "                       [--speed S]\n"
        "  Replays the recording REC on the data set in DIR (default ../Data) and writes the session file\n"
        "  the surgery ended in, byte for byte the one saved beside the recording.\n"
        "  --specimen DIR          the volumes of an imported specimen (a recording made on it names it)\n"
        "  --frames DIR --every N  writes DIR/frame_<step>.png every N steps (default 1000, one second):\n"
        "                          a projection of the volume along the axis nearest the first recorded\n"
        "                          view direction, grey for the bone (its mean density along the axis)\n"
        "                          and red where bone was removed since the start (its deepest removal).\n"
        "  --speed S               paces the replay at S times real time (default: as fast as it runs).\n"
        "  The settings recorded with the surgery are used; without them ../Settings/default_settings.xml.\n"
        "  Prints progress to stderr and 'replayed=<steps> seconds=<wall> x_realtime=<ratio>' at the end.\n",
        to);
}

// Returns the exit status along with printing the message, so that main can leave with a single
// return statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "tessaroc-replay: %s\n", message.c_str());
    return 1;
}

// Accepts the text only if all of it is one finite number: "12x", an empty string, "inf" and "nan"
// are refused. On failure *out is left alone.
bool parseNumber(const char* text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// One byte per voxel, in the order of the density array. It serves both as the reference bone for
// the replay and as the start state that the pictures compare against.
std::vector<std::uint8_t> sessionBytes(const VolumeData& volume) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(volume.voxelCount()));
    const float* d = volume.density();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = valueToByte(d[i]);
    return bytes;
}

// The pictures: a projection along one volume axis of the density and of what was removed.
class FrameWriter {
public:
    // Takes its snapshot of the volume here, so the volume must already hold the state the surgery
    // started from. Whatever is missing from the bone at this moment will not show as removed.
    FrameWriter(std::string dir, const VolumeData& volume, int axis)
        : dir_(std::move(dir)), volume_(volume), axis_(axis), start_(sessionBytes(volume)) {}

    bool write(std::uint64_t step, std::string* error) const {
        const int dims[3] = {volume_.dimX(), volume_.dimY(), volume_.dimZ()};
        // The two image axes follow the projection axis cyclically: axis 2 gives x across and y
        // up, axis 0 gives y and z, axis 1 gives z and x.
        const int u = (axis_ + 1) % 3, v = (axis_ + 2) % 3;
        const int w = dims[u], h = dims[v];
        std::vector<float> sum(static_cast<std::size_t>(w) * h, 0.0f), removed(sum.size(), 0.0f);
        const float* density = volume_.density();
        std::size_t i = 0;
        int p[3];
        // x runs fastest, matching the layout of the density array, so i simply counts along.
        // Keeping the coordinates in p[] lets p[u] and p[v] pick the pixel for any projection
        // axis.
        for (p[2] = 0; p[2] < dims[2]; ++p[2])
            for (p[1] = 0; p[1] < dims[1]; ++p[1])
                for (p[0] = 0; p[0] < dims[0]; ++p[0], ++i) {
                    const std::size_t pixel = static_cast<std::size_t>(p[v]) * w + p[u];
                    sum[pixel] += density[i];
                    // The start state is kept as bytes and is turned back into a density for the
                    // comparison. Since removed[] begins at 0, a voxel that gained density counts
                    // as no loss.
                    const float lost = byteToValue(start_[i]) - density[i];
                    removed[pixel] = std::max(removed[pixel], lost);
                }
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t pixel = static_cast<std::size_t>(y) * w + x;
                // Twice the mean density along the ray, so a mean of 0.3 gives 0.6 and anything
                // from 0.5 up is white.
                const float grey =
                    std::clamp(2.0f * sum[pixel] / static_cast<float>(dims[axis_]), 0.0f, 1.0f);
                // A removal of 0.25 gives 0.5, and 0.5 or more gives full red. With grey 0.6 and
                // red 0.5 the pixel gets 0.6 + 0.5 * 0.4 = 0.8 for red and 0.6 * 0.6 = 0.36 for
                // green and blue, that is 204, 92, 92.
                const float red = std::clamp(2.0f * removed[pixel], 0.0f, 1.0f);
                auto c = [](float f) { return static_cast<int>(std::lround(255.0f * f)); };
                // rows from the top: the second image axis points up
                image.setPixel(x, h - 1 - y,
                               qRgb(c(grey + red * (1.0f - grey)), c(grey * (1.0f - 0.8f * red)),
                                    c(grey * (1.0f - 0.8f * red))));
            }
        QByteArray png;
        // The PNG is encoded in memory first, so a failed encoding returns before any file is
        // touched and only a finished picture reaches writeFileAtomically.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        char name[64];
        // Padding to eight digits makes the names sort by step: step 1000 becomes
        // frame_00001000.png. Longer numbers just widen the name, and the buffer has room for any
        // 64-bit value.
        std::snprintf(name, sizeof name, "/frame_%08llu.png", static_cast<unsigned long long>(step));
        const std::string path = dir_ + name;
        if (!image.save(&buffer, "PNG")) {
            *error = "cannot encode " + path;
            return false;
        }
        return writeFileAtomically(path, png.constData(), static_cast<std::size_t>(png.size()), error);
    }

private:
    std::string dir_;
    // A reference, not a copy: each picture shows the volume as it stands at that call, and the
    // volume must outlive the writer.
    const VolumeData& volume_;
    int axis_;
    std::vector<std::uint8_t> start_;
};

// The volume axis nearest the first recorded view direction (z without steps).
int viewAxis(const Recording& recording) {
    StepCursor cursor(recording);
    RecordedStep first;
    if (!cursor.next(first)) return 2;
    // The third column of the inverse view is the camera's z axis in volume coordinates. Its sign
    // is dropped below, since looking along an axis or against it gives the same projection axis:
    // (0.2, -0.9, 0.4) selects axis 1.
    const Matrix4& m = first.input.viewInverse;
    int axis = 2;
    // Lower than any absolute value, so the first axis is always accepted; on a tie the lower axis
    // stays.
    float best = -1.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = std::fabs(m(a, 2));
        if (d > best) {
            best = d;
            axis = a;
        }
    }
    return axis;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recPath, outPath, dataDir = "../Data", framesDir, specimenDir;
    double every = 1000.0, speed = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option missing its value matches none of the branches below and ends as an unexpected
        // argument.
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        }
        if (a == "--out" && hasValue) {
            outPath = argv[++i];
        } else if (a == "--data" && hasValue) {
            dataDir = argv[++i];
        } else if (a == "--specimen" && hasValue) {
            specimenDir = argv[++i];
        } else if (a == "--frames" && hasValue) {
            framesDir = argv[++i];
        } else if (a == "--every" && hasValue) {
            // Read as a double, hence the test for a whole number. The upper bound keeps the later
            // conversion to a 64-bit integer exact.
            if (!parseNumber(argv[++i], &every) || every < 1.0 || every > 1e12 || every != std::floor(every))
                return fail("--every needs a whole number of steps of at least 1");
        } else if (a == "--speed" && hasValue) {
            // Zero is refused because it is the internal mark for an unpaced replay.
            if (!parseNumber(argv[++i], &speed) || !(speed > 0.0))
                return fail("--speed needs a positive factor of real time");
        } else if (!a.starts_with("--") && recPath.empty()) {
            // Only the first argument without leading dashes is taken as the recording; a second
            // one is reported as unexpected.
            recPath = a;
        } else {
            usage(stderr);
            return fail("unexpected argument " + a);
        }
    }
    if (recPath.empty() || outPath.empty()) {
        usage(stderr);
        return fail("a recording and --out SESSION.vd are needed");
    }
    // the program's own log in bin/ stays untouched
    Log::setInstanceForTesting(new Log("replay_log.txt", "/dev/null"));

    std::string error;
    // Read before the recording, which is checked against this version. It comes from the data
    // folder even when a specimen is given.
    const std::string dataset = readDatasetVersion(dataDir, &error);
    if (dataset.empty()) return fail(error);
    Recording recording;
    const RecordingResult read = readRecordingFile(recPath, dataset, recording);
    if (!read) return fail(read.message);
    // the start volume is stored against the bone of the specimen it was recorded on
    std::string specimenName;
    if (!specimenDir.empty()) {
        tsr::scans::SpecimenInfo info;
        if (!tsr::scans::readSpecimenInfo(specimenDir, info, &error)) return fail(error);
        specimenName = info.name;
    }
    // An empty name stands for the generated phantom on both sides. The test therefore catches a
    // specimen recording replayed without --specimen, a phantom recording replayed with it, and
    // the wrong specimen.
    if (recording.header.specimen != specimenName)
        return fail("the recording was made on the specimen \"" +
                    (recording.header.specimen.empty() ? std::string("Generated phantom")
                                                       : recording.header.specimen) +
                    "\"" +
                    (specimenDir.empty() ? ": give its folder with --specimen" : ", not on " + specimenDir));
    // Only the label and bone volumes come from the specimen's folder; the drill meshes are still
    // loaded from dataDir.
    const std::string volumeDir = specimenDir.empty() ? dataDir : specimenDir;

    // The drill takes its start values from the settings; every step carries the drilling values.
    ParameterSettings settings;
    bool settingsRead = false;
    // Settings are looked for in three places: the text in the recording, then the default file,
    // then the built-in values. Damage in the first two is reported but does not stop the replay.
    if (!recording.header.settingsText.empty()) {
        std::istringstream text(recording.header.settingsText);
        settingsRead = readParameters(text, settings, &error);
        if (!settingsRead)
            std::fprintf(stderr, "tessaroc-replay: the recorded settings are damaged: %s\n", error.c_str());
    }
    if (!settingsRead) {
        // The Settings folder is a sibling of the data folder: "../Data" leads to
        // "../Settings/default_settings.xml".
        const std::string path =
            (std::filesystem::path(dataDir).parent_path() / "Settings" / "default_settings.xml").string();
        settingsRead = settings.readFrom(path, &error);
        if (!settingsRead)
            std::fprintf(stderr, "tessaroc-replay: %s; the built-in settings are used\n", error.c_str());
    }
    // The bur comes from the recording's header whichever settings were read. It has to be in
    // place before the drill is constructed, because the drill takes its start values from the
    // settings.
    settings.burIndex = recording.header.settings.burIndex;
    ParameterSettings::setInstanceForTesting(&settings);

    VolumeData volume;
    if (VolumeResult r = volume.loadVolumeInfo(volumeDir + "/test_info.vdf"); !r)
        return fail("cannot load the label volume: " + r.message);
    if (VolumeResult r = volume.loadBoneData(volumeDir + "/" + kDatasetBoneFile); !r)
        return fail("cannot load the bone volume: " + r.message);
    // the bone volume's bytes, exactly as in the file: every byte survives byte -> value -> byte
    const std::vector<std::uint8_t> datasetBone = sessionBytes(volume);

    DrillingTool drill;
    DrillMeshSet meshes;
    if (const LoadResult read = loadDrillMeshSet(meshes, dataDir + "/PolygonData/"); !read)
        return fail("cannot load the drill meshes: " + read.message);
    // The meshes are moved into the drill, so the set is spent after this call.
    drill.setMeshes(std::move(meshes.outerHead), std::move(meshes.innerHead), std::move(meshes.handle),
                    std::move(meshes.flutedBur));
    drill.setVolume(&volume);

    std::unique_ptr<FrameWriter> frames;
    if (!framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(framesDir, ec);
        if (ec) return fail("cannot create " + framesDir + ": " + ec.message());
        // Puts the volume into the recorded start state before the writer takes its snapshot.
        // Otherwise bone that was already gone when the recording began would be painted red.
        if (!applyStartVolume(recording.header.start, datasetBone, volume, &error)) return fail(error);
        frames = std::make_unique<FrameWriter>(framesDir, volume, viewAxis(recording));
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastReport = start;
    const auto frameEvery = static_cast<std::uint64_t>(every);
    std::string frameError;
    ReplayOptions options;
    // Pacing and pictures need the callback after each step, the pictures because any step number
    // may be a multiple of frameEvery. Otherwise one call per 1000 steps is enough for the
    // progress lines.
    options.every = (speed > 0.0 || frames) ? 1 : 1000;
    // Returns false when a picture cannot be written and leaves the reason in frameError for main
    // to report.
    options.progress = [&](const Simulation& sim) {
        const std::uint64_t done = sim.stepCount();
        if (frames && done % frameEvery == 0 && !frames->write(done, &frameError)) return false;
        // The deadline is counted from the start of the replay, not from the previous step, so
        // small delays do not add up: at speed 2, step 3000 is due 1.5 seconds after the start. A
        // replay running late does not sleep until it has caught up.
        if (speed > 0.0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(done * 0.001 / speed)));
        const Clock::time_point now = Clock::now();
        // Limits the progress lines to one per second of wall time, however often the callback
        // runs. The divisor is kept at 1 or more for a recording that ends at step 0.
        if (now - lastReport >= std::chrono::seconds(1)) {
            lastReport = now;
            std::fprintf(stderr, "tessaroc-replay: step %llu of %llu (%.0f %%)\n",
                         static_cast<unsigned long long>(done),
                         static_cast<unsigned long long>(recording.endStep),
                         100.0 * static_cast<double>(done) /
                             static_cast<double>(std::max<std::uint64_t>(recording.endStep, 1)));
        }
        return true;
    };
    const ReplayResult result = replayRecording(recording, datasetBone, drill, volume, options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Checked before the replay's own result, because it names the file and the cause of a failed
    // picture.
    if (!frameError.empty()) return fail(frameError);
    if (!result) return fail(result.message);
    for (const WarningEvent& w : result.warnings)
        std::fprintf(stderr, "tessaroc-replay: warning for segment %d at step %llu\n", w.segment,
                     static_cast<unsigned long long>(w.step));

    // Reached only after a complete replay, so a failed one does not write a session file.
    if (VolumeResult r = volume.saveData(outPath); !r) return fail(r.message);
    std::fprintf(stderr, "tessaroc-replay: wrote %s\n", outPath.c_str());
    // With steps of a millisecond, 60000 steps are 60 simulated seconds; done in 4 seconds of wall
    // time they print x_realtime=15.00. The wall time includes writing pictures and any pacing.
    const double simulated = static_cast<double>(result.steps) * Simulation::kStepSeconds;
    std::printf("replayed=%llu seconds=%.3f x_realtime=%.2f\n", static_cast<unsigned long long>(result.steps),
                seconds, seconds > 0.0 ? simulated / seconds : 0.0);
    return 0;
}
