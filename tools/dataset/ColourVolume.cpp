/*
 * Turns a labelled voxel phantom into a block-compressed volume texture file. The label of a voxel
 * picks a base colour, tone and shade vary it, and 4 by 4 voxel tiles of one slice are compressed
 * together. Slices are spread over threads that read the shared phantom and write to separate byte
 * ranges of one buffer, so no lock is needed. The header is filled from the same grid sizes once
 * the pixels are done, and header and pixels then go out in one atomic write.
 */
#include "ColourVolume.h"

#include <squish.h>

#include <algorithm>
#include <cstring>

namespace tsr::dataset {

namespace {

struct Rgb {
    double r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// tissue colours a surgeon expects under the microscope
constexpr Rgb cIvory{238, 229, 205}, cCancellous{212, 192, 152}, cSinus{62, 76, 160}, cDura{236, 206, 200},
    cNerve{242, 218, 172}, cVessel{178, 34, 38}, cOssicle{248, 246, 238}, cDrum{224, 214, 204},
    cInnerEar{196, 214, 232}, cCns{214, 176, 170}, cTuba{212, 146, 146}, cTrigeminus{240, 228, 186},
    cColesteatoma{252, 250, 236};

// Stores the low byte first whatever the host's byte order, as DDS expects: 124 becomes 7C 00 00
// 00.
void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<uint8_t, 4> voxelColour(uint8_t label, uint8_t tone, uint8_t shade) {
    double s = (shade - 128.0) / 90.0;  // about -1 .. 1
    Rgb c;
    switch (label) {
        case kBone: {
            double d = tone / 255.0;
            // Tone up to 153 (0.6) gives pure cancellous and from about 237 (0.93) pure ivory.
            // Tone 200 is 0.784, so t is 0.56 and red comes to about 226.
            c = mix(cCancellous, cIvory, clamp01((d - 0.6) / 0.33));
            break;
        }
        case kDura:
            c = cDura;
            break;
        case kDrum:
            c = cDrum;
            break;
        case kFacialis:
            c = cNerve;
            break;
        case kSinus:
            c = cSinus;
            break;
        case kStapes:
        case kMalleus:
        case kIncus:
            c = cOssicle;
            break;
        case kCarotis:
        case kVertebral:
            c = cVessel;
            break;
        case kTuba:
            c = cTuba;
            break;
        case kTrigeminus:
            c = cTrigeminus;
            break;
        case kCns:
            c = cCns;
            break;
        case kInnerEar:
            c = cInnerEar;
            break;
        case kColesteatoma:
            c = cColesteatoma;
            break;
        default:
            c = cIvory;
            break;  // empty voxels carry the bone colour so filtered edges stay bright
    }
    // brighter and whiter where s > 0, a little darker and yellower where s < 0
    double k = 1.0 + 0.05 * s;
    // The clamp is needed for light tissues: ossicle red 248 at shade 255 has k = 1.07 and would
    // reach 265, which does not fit a byte.
    auto ch = [k](double v) { return static_cast<uint8_t>(std::clamp(v * k, 0.0, 255.0)); };
    return {ch(c.r), ch(c.g * (1.0 + 0.012 * s)), ch(c.b * (1.0 + 0.04 * s)),
            label == kEmpty ? uint8_t{0} : uint8_t{255}};
}

bool writeColourVolume(const std::string& path, const Phantom& ph, int threads, std::string* error) {
    const Grid& g = ph.grid;
    // Rounds up to whole blocks, so 10 voxels need 3 blocks; a DXT5 block takes 16 bytes.
    const int bx = (g.nx + 3) / 4, by = (g.ny + 3) / 4;
    const size_t slice = static_cast<size_t>(bx) * by * 16;
    std::vector<uint8_t> data(slice * g.nz);
    parallelFor(g.nz, threads, [&](int z0, int z1) {
        uint8_t rgba[64];
        for (int z = z0; z < z1; ++z)
            for (int row = 0; row < by; ++row)
                for (int col = 0; col < bx; ++col) {
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i) {
                            // stored row r (top-down in the file) is voxel row ny-1-r
                            int y = g.ny - 1 - std::min(g.ny - 1, row * 4 + j);
                            // Past the edge the last voxel is repeated: with nx = 10 the third
                            // block covers columns 8 to 11, and 10 and 11 both read column 9.
                            int x = std::min(g.nx - 1, col * 4 + i);
                            size_t v = g.index(x, y, z);
                            auto c = voxelColour(ph.label[v], ph.tone[v], ph.shade[v]);
                            std::memcpy(rgba + 4 * (j * 4 + i), c.data(), 4);
                        }
                    uint8_t* out = data.data() + slice * z + 16 * (static_cast<size_t>(row) * bx + col);
                    squish::Compress(rgba, out, squish::kDxt5 | squish::kColourRangeFit);
                }
    });

    // Header fields not set below stay zero. Offsets from h count from after the four magic bytes.
    std::vector<uint8_t> header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    uint8_t* h = header.data() + 4;
    putU32(h + 0, 124);
    putU32(h + 4,
           0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | 0x800000);  // caps, height, width, format, linear size, depth
    putU32(h + 8, static_cast<uint32_t>(g.ny));
    putU32(h + 12, static_cast<uint32_t>(g.nx));
    // Linear size is the byte count of one depth slice, not of the whole volume.
    putU32(h + 16, static_cast<uint32_t>(slice));
    putU32(h + 20, static_cast<uint32_t>(g.nz));
    putU32(h + 24, 0);
    putU32(h + 72, 32);   // pixel format size
    putU32(h + 76, 0x4);  // four-cc
    std::memcpy(h + 80, "DXT5", 4);
    putU32(h + 104, 0x1000 | 0x8);  // texture, complex
    putU32(h + 108, 0x200000);      // volume
    return writeFileAtomic(
        path,
        [&](std::FILE* f) {
            return std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
                   std::fwrite(data.data(), 1, data.size(), f) == data.size();
        },
        error);
}

}  // namespace tsr::dataset
