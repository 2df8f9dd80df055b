/*
 * Reads the data set and session volumes from disk and compares them voxel by voxel to find the
 * removed bone. loadDataset comes first: its grid and voxel count are what loadSession checks a
 * file against, and removedMask then indexes both arrays without further checks. The loaders fill
 * the caller's object only once everything has passed, so a failure leaves it as it was.
 */
#include "assessment/Volumes.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "assessment/Parallel.h"
#include "volume/VolumeFile.h"

namespace tsr::assessment {
namespace {

std::string dims(const VolumeHeader& h) {
    std::ostringstream s;
    s << h.dimX << " x " << h.dimY << " x " << h.dimZ;
    return s.str();
}

// Writes through error without testing it, so callers must pass a string.
bool readVolume(const std::string& path, VolumeFileData& file, std::string* error) {
    const VolumeResult r = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (r) return true;
    *error = r.error == VolumeError::NotFound ? "cannot read " + r.message : path + ": " + r.message;
    return false;
}

}  // namespace

bool loadDataset(const std::string& dir, Dataset& out, std::string* error) {
    const std::string versionPath = dir + "/generator_version.txt";
    std::ifstream version(versionPath);
    std::string line;
    // An empty file fails at getline, while a file whose first line is blank passes and gives an
    // empty version.
    if (!version || !std::getline(version, line)) {
        *error = "cannot read the data set's version " + versionPath;
        return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    VolumeFileData labels, density;
    if (!readVolume(dir + "/test_info.vdf", labels, error)) return false;
    if (!readVolume(dir + "/voxel_data.vdf", density, error)) return false;
    const VolumeHeader& h = labels.header;
    // Labels and density share one voxel index, so differing dimensions would pair up the wrong
    // voxels.
    if (density.header.dimX != h.dimX || density.header.dimY != h.dimY || density.header.dimZ != h.dimZ) {
        *error = dir + "/voxel_data.vdf has " + dims(density.header) + " voxels, the labels " + dims(h);
        return false;
    }
    // Has to precede the divisions below, where a zero dimension would give an infinite voxel
    // size.
    if (checkedVoxelCount(h.dimX, h.dimY, h.dimZ) <= 0) {
        *error = dir + "/test_info.vdf has no voxels";
        return false;
    }
    Dataset d;
    d.version = line;
    // The edge is fixed, so the spacing follows from the count: 512 voxels give 0.1 mm, 256 give
    // 0.2 mm.
    d.grid = {h.dimX,
              h.dimY,
              h.dimZ,
              kVolumeExtentMm / float(h.dimX),
              kVolumeExtentMm / float(h.dimY),
              kVolumeExtentMm / float(h.dimZ)};
    d.labels.assign(labels.payload.get(), labels.payload.get() + labels.payloadSize);
    d.density.assign(density.payload.get(), density.payload.get() + density.payloadSize);
    out = std::move(d);
    return true;
}

bool loadSession(const std::string& path, const Dataset& dataset, std::vector<std::uint8_t>& out,
                 std::string* error) {
    VolumeFileData file;
    const VolumeResult r = readVolumeFile(path, file, HeaderCheck::Dimensions);
    if (!r) {
        *error = r.error == VolumeError::NotFound ? "cannot read the session: " + r.message
                                                  : path + ": " + r.message;
        return false;
    }
    const VolumeHeader& h = file.header;
    const Grid& g = dataset.grid;
    // The payload size is compared as well as the header, because removedMask reads one session
    // byte for every voxel.
    if (h.dimX != g.nx || h.dimY != g.ny || h.dimZ != g.nz || file.payloadSize != dataset.voxels()) {
        std::ostringstream s;
        s << path << " holds a volume of " << dims(h) << " voxels, the data set " << g.nx << " x " << g.ny
          << " x " << g.nz;
        *error = s.str();
        return false;
    }
    out.assign(file.payload.get(), file.payload.get() + file.payloadSize);
    return true;
}

std::vector<std::uint8_t> removedMask(const Dataset& dataset, const std::vector<std::uint8_t>& session,
                                      std::size_t* count, int threads) {
    std::vector<std::uint8_t> mask(dataset.voxels());
    std::atomic_size_t total{0};
    // Each chunk writes its own range of mask and counts in a local, adding to the atomic once, so
    // threads do not contend for it at every voxel.
    parallelChunks(mask.size(), threads, [&](std::size_t b, std::size_t e) {
        std::size_t n = 0;
        for (std::size_t i = b; i < e; ++i) {
            // The comparison is strict: an original of 100 counts as removed at 49 but not at 50.
            // A voxel that had no bone is never removed.
            const bool r = isRemoved(dataset.density[i], session[i]);
            mask[i] = r;
            n += r;
        }
        total += n;
    });
    if (count) *count = total;
    return mask;
}

}  // namespace tsr::assessment
