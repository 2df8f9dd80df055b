// tessaroc-import: a CT (DICOM series folder, NIfTI or NRRD) and optionally its segmentation into a
// specimen folder the program opens (see docs/import.md).
#include "dataset/SpecimenPreview.h"

#include "dataset/Phantom.h"
#include "dataset/Specimen.h"
#include "dataset/Version.h"
#include "scans/LabelMap.h"
#include "scans/SpecimenInfo.h"
#include "scans/TerminalProgress.h"
#include "scans/itk/ScanIO.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace tsr::scans;

// The default knots are printed from HuMap::standard(), so the help follows the code. The
// temporary string behind c_str() lives until fprintf returns.
int usage() {
    std::fprintf(
        stderr,
        "usage: tessaroc-import --ct PATH [--labels PATH --label-map MAP.json] [--side right|left]\n"
        "                       [--centre X,Y,Z] [--series UID] [--hu-map HU:D,...] [--threads N]\n"
        "                       [--force] --out SPECIMEN_DIR [--name NAME]\n"
        "  --ct        a DICOM series folder, a .nii/.nii.gz or a .nrrd/.nhdr file (Hounsfield units)\n"
        "  --labels    a label image in any of these formats or a .seg.nrrd segmentation\n"
        "  --label-map JSON map of label values or segment names to the simulator's labels\n"
        "  --side      the ear imported (default right); a left ear is mirrored into a right one\n"
        "  --centre    centre of the 51.2 mm cube in patient LPS millimetres (default: the image's)\n"
        "  --series    the DICOM series (UID or its start) when the folder holds several\n"
        "  --hu-map    knots of the Hounsfield unit to density map (default %s)\n"
        "  --force     replace an existing specimen folder\n",
        HuMap::standard().text().c_str());
    return 2;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "tessaroc-import: %s\n", what.c_str());
    return 1;
}

// Reads exactly three numbers parted by single commas: "10,-20.5,30" passes, while "1,2" stops at
// the absent comma and "1,2,3," at the leftover one. from_chars skips no leading blanks, so "1,
// 2,3" is refused too. Numbers go straight into out, which may be partly filled when the result is
// false.
bool parseCentre(const std::string& text, Vec3& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (int a = 0; a < 3; ++a) {
        const auto [at, ec] = std::from_chars(p, end, out[static_cast<size_t>(a)]);
        // from_chars accepts "inf" and "nan", which would make every later position meaningless.
        if (ec != std::errc() || !std::isfinite(out[static_cast<size_t>(a)])) return false;
        p = at;
        if (a < 2) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    return p == end;
}

// The label values of a segmentation's named segments become values of the map.
bool mapSegments(const std::map<std::string, std::int64_t>& segments, LabelMap& map, std::string* error) {
    // Names are looked up exactly as spelled. One that the segmentation lacks fails the import, so
    // a typing error cannot silently drop a structure.
    for (const auto& [name, id] : map.segments) {
        const auto found = segments.find(name);
        if (found == segments.end()) {
            *error = "the label map names the segment \"" + name + "\", which the segmentation does not hold";
            return false;
        }
        // Replaces an entry the map already had for that value: a segment name takes precedence
        // over a plain number.
        map.values[found->second] = id;
    }
    return true;
}

// The command line as parsed. An empty string means the option was not given, and centre counts
// only when haveCentre is true.
struct Options {
    std::string ct, labels, labelMap, out, name, series, huMap;
    bool left = false, force = false, haveCentre = false;
    Vec3 centre{0, 0, 0};
    int threads = 0;
};

// Runs in stages: small inputs and the target are checked first, then the scans are read,
// resampled into ph and written to a temporary folder that finally takes the target's name.
// Failures before the temporary folder exists use fail(), later ones abandon().
int run(const Options& o) {
    TerminalProgress progress;
    HuMap hu = HuMap::standard();
    std::string error;
    // Both maps are parsed before the CT, so a mistake in them shows at once and not after a long
    // read.
    if (!o.huMap.empty() && !HuMap::parse(o.huMap, hu, &error)) return fail(error);
    LabelMap map;
    if (!o.labels.empty() && !readLabelMap(o.labelMap, map, &error)) return fail(error);

    const fs::path out = fs::absolute(o.out).lexically_normal();
    std::error_code ec;
    // An empty folder may be used without --force, since nothing in it can be lost. A plain file
    // at that path is refused by the next test even with --force.
    if (fs::exists(out, ec) && !o.force && !(fs::is_directory(out, ec) && fs::is_empty(out, ec)))
        return fail(out.string() + " exists already (--force replaces it)");
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) return fail(out.string() + " is not a folder");

    progress.start("reading the CT");
    ScanImage ct;
    if (!readScan(o.ct, o.series, ct, &error)) return fail(error);
    progress.finish();

    ScanImage labels;
    if (!o.labels.empty()) {
        progress.start("reading the labels");
        std::map<std::string, std::int64_t> segments;
        if (!readLabelImage(o.labels, labels, segments, &error)) return fail(error);
        // Labels must lie on the CT's own voxel grid; an empty string means that they do.
        const std::string mismatch = geometryMismatch(ct, labels);
        if (!mismatch.empty()) return fail(o.labels + " does not match the CT: " + mismatch);
        // Has to wait for the label image, because the values behind the segment names are known
        // only once it is read.
        if (!mapSegments(segments, map, &error)) return fail(o.labels + ": " + error);
        progress.finish();
    }

    SpecimenInfo info;
    info.name = o.name.empty() ? out.filename().string() : o.name;
    info.source = fs::absolute(o.ct).lexically_normal().string();
    if (!o.labels.empty()) info.labelSource = fs::absolute(o.labels).lexically_normal().string();
    info.placement.left = o.left;
    // Without --centre the cube sits in the middle of the CT, which may miss the ear in a scan of
    // the whole head.
    info.placement.centre = o.haveCentre ? o.centre : ct.centre();
    info.huMap = hu;
    info.date = utcNow();
    info.generatorVersion = tsr::dataset::kGeneratorVersion;

    tsr::dataset::Phantom ph;
    ph.grid = tsr::dataset::makeGrid(1);
    SimGrid grid;
    // The dataset code and the scan code each have their own grid type, so the sizes and spacings
    // are copied across field by field.
    grid.nx = ph.grid.nx, grid.ny = ph.grid.ny, grid.nz = ph.grid.nz;
    grid.hx = ph.grid.hx, grid.hy = ph.grid.hy, grid.hz = ph.grid.hz;
    info.grid = grid;

    progress.start("resampling the density");
    ph.density =
        resampleDensity(ct, info.placement, grid, hu, o.threads, [&](double f) { progress.update(f); });
    progress.finish();
    // A cube of nothing but zeros usually means a wrong centre or map. Stopping here leaves the
    // target untouched, and the message gives the centre in use, including one taken from the
    // image.
    if (std::all_of(ph.density.begin(), ph.density.end(), [](uint8_t b) { return b == 0; }))
        return fail("no bone in the 51.2 mm cube around the centre (" +
                    std::to_string(info.placement.centre[0]) + ", " +
                    std::to_string(info.placement.centre[1]) + ", " +
                    std::to_string(info.placement.centre[2]) + " mm LPS): check --centre and the HU map");
    // Frees the CT's voxels before the label and distance volumes are built. Its centre was copied
    // into info above; nothing below may read ct.
    ct = ScanImage{};

    progress.start(o.labels.empty() ? "labels from the density" : "resampling the labels");
    // Both ways need ph.density, so the density stage has to come first.
    ph.label = o.labels.empty() ? labelsFromDensity(ph.density)
                                : resampleLabels(labels, map, info.placement, grid, ph.density, o.threads);
    labels = ScanImage{};
    // the colour of bone follows its density; no tint
    ph.tone = ph.density;
    ph.shade.assign(ph.grid.count(), 128);
    progress.finish();
    progress.start("distance to critical structures");
    // Runs after ph.label is filled, since the critical structures are known from the labels.
    tsr::dataset::computeDistance(ph, o.threads);
    progress.finish();

    // everything goes into a hidden folder beside the target, renamed into place at the end
    const fs::path temp = out.parent_path() / ("." + out.filename().string() + ".partial");
    // Clears what an interrupted earlier run may have left, so no old file ends up in the new
    // specimen.
    fs::remove_all(temp, ec);
    if (!fs::create_directories(temp, ec))
        return fail(temp.string() + ": cannot be created: " + ec.message());
    // The way out for failures from here on: it deletes the temporary folder and returns the
    // failure status. It overwrites ec, so callers build their message from ec before the call.
    const auto abandon = [&](const std::string& why) {
        fs::remove_all(temp, ec);
        return fail(why);
    };
    progress.start("writing the volumes");
    int step = 0;
    // The callback counts its calls from zero and reports fifths: 0, 0.2, 0.4 and so on.
    if (!tsr::dataset::writeSpecimenVolumes(temp.string(), ph, o.threads, &error,
                                            [&](const char*) { progress.update(step++ / 5.0); }))
        return abandon(error);
    progress.finish();
    if (!tsr::dataset::writeSpecimenPreview((temp / kPreviewFile).string(), ph, &error))
        return abandon(error);
    {
        std::ofstream json(temp / kSpecimenFile, std::ios::binary);
        json << specimenJson(info);
        // Closing flushes the stream, so the test after it also catches an error, such as a full
        // disk, that shows up only then.
        json.close();
        if (!json) return abandon((temp / kSpecimenFile).string() + ": cannot be written");
    }
    // The specimen being replaced is moved aside under this name and kept until the new one is in
    // place.
    const fs::path old = out.parent_path() / ("." + out.filename().string() + ".replaced");
    if (fs::exists(out, ec)) {
        // A leftover folder of that name would make the rename fail if it holds files.
        fs::remove_all(old, ec);
        fs::rename(out, old, ec);
        // The old specimen has not moved at this point, so dropping the temporary folder is
        // enough.
        if (ec) return abandon(out.string() + ": cannot be replaced: " + ec.message());
    }
    // Both names share a parent folder, so this is a rename and not a copy: the target does not
    // appear half written.
    fs::rename(temp, out, ec);
    if (ec) {
        // Kept first, because the rename that puts the old specimen back overwrites ec. When there
        // was no old specimen that rename fails, and its result is ignored.
        const std::string why = ec.message();
        fs::rename(old, out, ec);
        return abandon(out.string() + ": cannot be put in place: " + why);
    }
    fs::remove_all(old, ec);
    if (o.labels.empty())
        std::printf(
            "tessaroc-import: no segmentation: the specimen is bone and air only (no critical structures)\n");
    std::printf("tessaroc-import: specimen \"%s\" (%s ear) written to %s\n", info.name.c_str(),
                info.side().c_str(), out.string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    o.threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 256);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--force") {
            o.force = true;
            continue;
        }
        if (a == "--help" || a == "-h") return usage();
        // --force and the help options are dealt with above; each option below takes a value, so
        // one at the end of the line is an error.
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--ct")
            o.ct = v;
        else if (a == "--labels")
            o.labels = v;
        else if (a == "--label-map")
            o.labelMap = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--name")
            o.name = v;
        else if (a == "--series")
            o.series = v;
        else if (a == "--hu-map")
            o.huMap = v;
        else if (a == "--side" && (v == "right" || v == "left"))
            o.left = v == "left";
        else if (a == "--centre" && parseCentre(v, o.centre))
            o.haveCentre = true;
        else if (a == "--threads") {
            int n = 0;
            const auto [at, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            // The whole value must be a number from 1 to 256: "8x" leaves at before the end and is
            // refused. A --side or --centre with a bad value also fails its own test and falls
            // through to the last else.
            if (ec != std::errc() || at != v.data() + v.size() || n < 1 || n > 256) return usage();
            o.threads = n;
        } else
            return usage();
    }
    if (o.ct.empty() || o.out.empty()) return usage();
    // The two are useless apart: a label image needs its map, and a map needs an image.
    if (o.labels.empty() != o.labelMap.empty()) {
        std::fprintf(stderr, "tessaroc-import: --labels and --label-map go together\n");
        return 2;
    }
    try {
        return run(o);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
