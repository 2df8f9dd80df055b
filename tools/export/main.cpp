// tessaroc-export: the density of a specimen folder or a saved session (.vd) as Hounsfield-like values, and
// optionally the labels, in NIfTI, NRRD or DICOM, placed where the specimen lies in the patient.
#include "scans/SpecimenInfo.h"
#include "scans/TerminalProgress.h"
#include "scans/itk/ScanIO.h"
#include "volume/VolumeFile.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tsr::scans;

// Returns 2, the exit status of a command line that cannot be used, so the parser can write return
// usage(); fail() returns 1 for a run that started and went wrong.
int usage() {
    std::fprintf(stderr,
                 "usage: tessaroc-export SPECIMEN_DIR|SESSION.vd (--nifti OUT.nii.gz | --nrrd OUT.nrrd | "
                 "--dicom OUT_DIR)\n"
                 "                       [--labels LABELS_OUT] [--specimen DIR]\n"
                 "  SPECIMEN_DIR  a specimen folder (../Data for the generated phantom)\n"
                 "  SESSION.vd    a saved session: its drilled density on the geometry of --specimen\n"
                 "                (default: the specimen the session was saved on, else ../Data)\n"
                 "  --labels      also writes the label volume, in the same format, to LABELS_OUT\n");
    return 2;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "tessaroc-export: %s\n", what.c_str());
    return 1;
}

// The reader's message gets the path in front, since one run opens two volumes and the bare
// message would not tell them apart. error is written on failure and must not be null.
bool readBytes(const std::string& path, tsr::HeaderCheck check, std::size_t minPayload,
               tsr::VolumeFileData& out, std::string* error) {
    const tsr::VolumeResult r = tsr::readVolumeFile(path, out, check, minPayload);
    if (!r) *error = path + ": " + r.message;
    return r.ok();
}

// The specimen a session was saved on, from NAME.vd.specimen beside it (its name, then its folder); the
// generated phantom for a session without that file.
bool sessionSpecimen(const std::string& session, std::string& dir, std::string* error) {
    // Set before any test, so each early return true below leaves a usable folder in dir.
    dir = "../Data";
    std::ifstream tag(session + ".specimen");
    // A session without the side file is no error: it keeps the default folder.
    if (!tag) return true;
    std::string name, folder;
    std::getline(tag, name);
    std::getline(tag, folder);
    std::error_code ec;
    SpecimenInfo info;
    // The recorded folder is tried before any search. A folder whose specimen.json now gives
    // another name is passed over, because its geometry need not be that of the session.
    if (!folder.empty() && fs::is_directory(folder, ec)) {
        // the folder still holds that specimen (or the phantom, which has no specimen.json)
        if (!fs::exists(fs::path(folder) / kSpecimenFile, ec) ||
            (readSpecimenInfo(folder, info, nullptr) && info.name == name)) {
            dir = folder;
            return true;
        }
    }
    // With no name there is nothing to search for, and the phantom's own name means the default
    // folder, so dir stays ../Data.
    if (name.empty() || name == phantomSpecimen("").name) return true;
    // The Specimens folder next to the session's parent folder is searched first, then the one
    // relative to the working directory. With ec given, a library that does not exist yields an
    // empty range instead of an exception. The first specimen with the right name wins.
    for (const fs::path& library :
         {fs::path(session).parent_path() / ".." / "Specimens", fs::path("../Specimens")})
        for (const auto& entry : fs::directory_iterator(library, ec))
            if (readSpecimenInfo(entry.path().string(), info, nullptr) && info.name == name) {
                dir = entry.path().string();
                return true;
            }
    *error = session + " was saved on the specimen \"" + name +
             "\", which is not found: give its folder with --specimen";
    return false;
}

}  // namespace

// Works in a fixed order: arguments, specimen folder, geometry, label volume, density, output. The
// labels are read even without --labels, because their header and payload size settle the grid and
// the voxel count used for the density.
int run(int argc, char** argv) {
    std::string input, out, labelsOut, specimenDir;
    ScanFormat format = ScanFormat::Nifti;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that is the last argument has no value, fails the i + 1 test and ends in the
        // branch for unknown options.
        if (i + 1 < argc && (a == "--nifti" || a == "--nrrd" || a == "--dicom")) {
            // One output per run: a second format option finds out already set and is refused.
            if (!out.empty()) return usage();
            out = argv[++i];
            format = a == "--nifti"  ? ScanFormat::Nifti
                     : a == "--nrrd" ? ScanFormat::Nrrd
                                     : ScanFormat::Dicom;
        } else if (i + 1 < argc && a == "--labels") {
            labelsOut = argv[++i];
        } else if (i + 1 < argc && a == "--specimen") {
            specimenDir = argv[++i];
        } else if (a.starts_with("-") || !input.empty()) {
            return usage();
        } else {
            input = a;
        }
    }
    if (input.empty() || out.empty()) return usage();

    std::error_code ec;
    // Whatever is not a folder is taken for a session, and the next test refuses it unless it is a
    // regular file.
    const bool session = !fs::is_directory(input, ec);
    if (session && !fs::is_regular_file(input, ec))
        return fail(input + ": no such specimen folder or session file");
    // For a folder input this replaces any --specimen value, so geometry, labels and density come
    // from the same place.
    if (!session) specimenDir = input;
    if (specimenDir.empty()) {
        std::string error;
        if (!sessionSpecimen(input, specimenDir, &error)) return fail(error);
    }
    SpecimenInfo info;
    std::string error;
    if (fs::exists(fs::path(specimenDir) / kSpecimenFile, ec)) {
        if (!readSpecimenInfo(specimenDir, info, &error)) return fail(error);
    } else {
        info = phantomSpecimen("");
    }

    TerminalProgress progress;
    progress.start("reading the volumes");
    tsr::VolumeFileData labels, density;
    if (!readBytes(specimenDir + "/test_info.vdf", tsr::HeaderCheck::Dimensions, 0, labels, &error))
        return fail(error);
    const auto& h = labels.header;
    // The volume's header wins over the grid in info, so the loops and the geometry follow the
    // data actually read.
    if (h.dimX != info.grid.nx || h.dimY != info.grid.ny || h.dimZ != info.grid.nz) {
        // a folder without specimen.json: the grid is the volume's, at the phantom's voxel size per full grid
        info.grid.nx = h.dimX, info.grid.ny = h.dimY, info.grid.nz = h.dimZ;
        // The cube's edge stays 51.2 mm whatever the resolution: 256 voxels along x give 0.2 mm
        // each, 128 give 0.4 mm.
        info.grid.hx = 51.2 / h.dimX, info.grid.hy = 51.2 / h.dimY, info.grid.hz = 51.2 / h.dimZ;
    }
    // The label payload fixes the number of voxels for both volumes; density and labels are
    // indexed alike.
    const std::size_t count = labels.payloadSize;
    const std::string densityPath = session ? input : specimenDir + "/voxel_data.vdf";
    if (!readBytes(densityPath, session ? tsr::HeaderCheck::Session : tsr::HeaderCheck::Dimensions, count,
                   density, &error))
        return fail(error);
    // A specimen's two volumes must match in size exactly. A session is not held to that: its
    // first count bytes are the ones converted.
    if (!session && density.payloadSize != count)
        return fail(densityPath + ": its size differs from the labels'");
    progress.finish();

    ScanImage image = info.placement.gridGeometry(info.grid);
    image.voxels.resize(count);
    const auto& table = tsr::byteToValueTable();
    // Each stored byte is first turned into a density by the table and then into a Hounsfield-like
    // value by the specimen's own map, so an imported specimen goes back through the map it was
    // made with.
    for (std::size_t i = 0; i < count; ++i)
        image.voxels[i] = static_cast<float>(info.huMap.hounsfield(table[density.payload[i]]));
    progress.start("writing the density");
    if (!writeScan(image, format, out, "Tessaroc " + info.name + (session ? " (drilled session)" : ""),
                   &error))
        return fail(error);
    progress.finish();
    if (!labelsOut.empty()) {
        // Reuses the image once the density is on disk, so the labels get the same geometry. The
        // label numbers go in unchanged, past both the table and the Hounsfield map.
        for (std::size_t i = 0; i < count; ++i) image.voxels[i] = labels.payload[i];
        progress.start("writing the labels");
        if (!writeScan(image, format, labelsOut, "Tessaroc " + info.name + " labels", &error))
            return fail(error);
        progress.finish();
    }
    std::printf("tessaroc-export: %s written to %s\n", session ? "session" : "specimen", out.c_str());
    return 0;
}

// An exception thrown on the way, such as a failed allocation, ends as one message and status 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
