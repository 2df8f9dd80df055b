/*
 * Reads scans and label images from DICOM, NIfTI or NRRD into a ScanImage, and writes a ScanImage
 * in one of these formats, through ITK and GDCM. For a folder, one DICOM series is chosen, its
 * slices are checked against one another and then read as one volume. A single file gets an IO by
 * its name or content, has its header checked and is read as floats. Label images take the same
 * path, and a single file also yields its segment names from the metadata. Output is built under a
 * temporary name beside the target and renamed once complete. ITK's exceptions and failed
 * allocations while reading or writing voxels end as messages in `error`.
 */
#include "scans/itk/ScanIO.h"

#include "scans/itk/Nifti2.h"

#include <gdcmAttribute.h>
#include <gdcmReader.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageSeriesReader.h>
#include <itkMetaDataObject.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsr::scans {

namespace fs = std::filesystem;

namespace {

using FloatImage = itk::Image<float, 3>;

// The readers' libraries print warnings and their own errors on stderr; the tools print one message of
// their own instead, so stderr is closed to them while they work.
class QuietStderr {
public:
    // Descriptor 2 belongs to the whole process, so other threads' messages vanish too while an
    // object lives. Objects may nest, as when readSeries calls readFile: the inner one saves and
    // restores /dev/null, the outer one the real stderr.
    QuietStderr() {
        // Text buffered before this point still belongs on the real stderr.
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirected only if the real stderr was saved, since it could not be brought back
        // otherwise.
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        // Sends what the libraries left in the buffer to /dev/null before the real stderr returns.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor twice.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Compares from the last character backwards. Only the characters of `s` are lowered, so `suffix`
// must be lower case: "SCAN.NII" ends with ".nii".
bool endsWith(const std::string& s, const char* suffix) {
    const std::string t = suffix;
    if (s.size() < t.size()) return false;
    return std::equal(t.rbegin(), t.rend(), s.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// ITK's exception text carries a file and line of ITK's sources: the description is enough
std::string itkMessage(const itk::ExceptionObject& e) {
    std::string d = e.GetDescription();
    while (!d.empty() && (d.back() == '\n' || d.back() == ' ')) d.pop_back();
    return d;
}

// ITK's physical space is LPS and its direction matrix also has one column per index axis, so
// nothing is flipped or transposed here.
void copyGeometry(const FloatImage& img, ScanImage& out) {
    const auto region = img.GetLargestPossibleRegion().GetSize();
    for (unsigned a = 0; a < 3; ++a) {
        out.size[a] = static_cast<int>(region[a]);
        out.spacing[a] = img.GetSpacing()[a];
        out.origin[a] = img.GetOrigin()[a];
    }
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) out.direction[3 * r + c] = img.GetDirection()(r, c);
}

// Fills a local first, so `out` keeps its old content when a check fails.
bool copyImage(const FloatImage& img, ScanImage& out, const std::string& path, std::string* error) {
    ScanImage s;
    copyGeometry(img, s);
    if (s.size[0] < 2 || s.size[1] < 2 || s.size[2] < 2)
        return fail(error, path + ": a 2D image (" + std::to_string(s.size[0]) + " x " +
                               std::to_string(s.size[1]) + " x " + std::to_string(s.size[2]) +
                               "); a volume is needed");
    for (double h : s.spacing)
        if (!(h > 0) || !std::isfinite(h)) return fail(error, path + ": the voxel spacing is not positive");
    if (const std::string why = geometryFault(s); !why.empty()) return fail(error, path + ": " + why);
    const float* p = img.GetBufferPointer();
    // ITK's buffer also runs x fastest, so the voxels are taken over in order.
    s.voxels.assign(p, p + s.count());
    out = std::move(s);
    return true;
}

// The IO for a file by its name; null for a name that none of the three readers takes.
itk::ImageIOBase::Pointer ioForFile(const std::string& path) {
    // NIfTI is chosen by name alone. Whether ITK can read the file is asked later in readFile,
    // which turns to readNiftiLibrary if it cannot.
    if (endsWith(path, ".nii") || endsWith(path, ".nii.gz") || endsWith(path, ".hdr") ||
        endsWith(path, ".img") || endsWith(path, ".img.gz"))
        return itk::NiftiImageIO::New().GetPointer();
    if (endsWith(path, ".nrrd") || endsWith(path, ".nhdr")) return itk::NrrdImageIO::New().GetPointer();
    // DICOM files often have no extension, so the content decides.
    auto dicom = itk::GDCMImageIO::New();
    if (dicom->CanReadFile(path.c_str())) return dicom.GetPointer();
    return nullptr;
}

// A file's header checked before its voxels are read: scalar, at most three dimensions that matter.
bool checkHeader(itk::ImageIOBase& io, const std::string& path, std::string* error) {
    // ReadImageInformation throws on a bad header; readFile catches it.
    io.SetFileName(path);
    io.ReadImageInformation();
    if (io.GetNumberOfComponents() != 1)
        return fail(error, path + ": " + std::to_string(io.GetNumberOfComponents()) +
                               " components per voxel; a scalar volume is needed");
    // Trailing axes of length 1 do no harm: 512 x 512 x 300 x 1 passes, 512 x 512 x 300 x 2 does
    // not.
    for (unsigned a = 3; a < io.GetNumberOfDimensions(); ++a)
        if (io.GetDimensions(a) > 1)
            return fail(error, path + ": a " + std::to_string(io.GetNumberOfDimensions()) +
                                   "D image; save one 3D volume (one segmentation layer)");
    if (io.GetNumberOfDimensions() < 3 || io.GetDimensions(2) < 2)
        return fail(error, path + ": a 2D image; a volume is needed");
    return true;
}

// An uncompressed DICOM file shorter than its pixels: GDCM only warns and the missing rows would be read
// as zeros.
bool truncatedDicom(itk::GDCMImageIO& io, const std::string& path) {
    gdcm::Reader header;
    header.SetFileName(path.c_str());
    // Parses only up to the pixel data element. If even that fails the answer is false, and the
    // reader that follows reports the file.
    if (!header.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010), std::set<gdcm::Tag>())) return false;
    // Compressed pixels have no fixed size to compare with.
    if (header.GetFile().GetHeader().GetDataSetTransferSyntax().IsEncapsulated()) return false;
    const gdcm::DataSet& ds = header.GetFile().GetDataSet();
    gdcm::Attribute<0x0028, 0x0010> rows{};
    gdcm::Attribute<0x0028, 0x0011> columns{};
    gdcm::Attribute<0x0028, 0x0100> bits{};
    if (!ds.FindDataElement(rows.GetTag()) || !ds.FindDataElement(columns.GetTag()) ||
        !ds.FindDataElement(bits.GetTag()))
        return false;
    rows.SetFromDataSet(ds);
    columns.SetFromDataSet(ds);
    bits.SetFromDataSet(ds);
    // Bytes of raw pixels: 512 x 512 at 16 bits is 524,288 for one frame of one component. The
    // first factor is 64 bits wide, so the product is not formed in int.
    const std::uint64_t pixels =
        std::uint64_t{rows.GetValue()} * columns.GetValue() * bits.GetValue() / 8 *
        io.GetNumberOfComponents() *
        (io.GetNumberOfDimensions() > 2 ? std::max<std::uint64_t>(1, io.GetDimensions(2)) : 1);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    // A size that cannot be read does not count as truncated.
    return !ec && size < pixels;
}

// `dict`, when given, receives the file's metadata, which readLabelImage searches for segments.
// Only a successful read of the voxels fills it, and a file taken by readNiftiLibrary leaves it as
// it was.
bool readFile(const std::string& path, ScanImage& out, itk::MetaDataDictionary* dict, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(error, path + ": no such file or folder");
    if (!S_ISREG(st.st_mode)) return fail(error, path + ": not a regular file");
    QuietStderr quiet;
    itk::ImageIOBase::Pointer io = ioForFile(path);
    // NIfTI-2 headers are 540 bytes: ITK 5.2 does not take them
    if (io && dynamic_cast<itk::NiftiImageIO*>(io.GetPointer()) && !io->CanReadFile(path.c_str()))
        return readNiftiLibrary(path, out, error);
    if (!io) return fail(error, path + ": not a DICOM, NIfTI (.nii, .nii.gz) or NRRD (.nrrd, .nhdr) image");
    try {
        io->SetFileName(path);
        // Read before checkHeader does the same, because truncatedDicom needs the component and
        // frame counts.
        io->ReadImageInformation();
        if (auto* dicom = dynamic_cast<itk::GDCMImageIO*>(io.GetPointer());
            dicom && truncatedDicom(*dicom, path))
            return fail(error, path + ": a truncated DICOM file (its pixel data ends early)");
        if (!checkHeader(*io, path, error)) return false;
        auto reader = itk::ImageFileReader<FloatImage>::New();
        // The reader works with this same IO, so its dictionary can be taken after Update.
        reader->SetImageIO(io);
        reader->SetFileName(path);
        reader->Update();
        if (dict) *dict = io->GetMetaDataDictionary();
        return copyImage(*reader->GetOutput(), out, path, error);
    } catch (const itk::ExceptionObject& e) {
        return fail(error, path + ": cannot be read: " + itkMessage(e));
    } catch (const std::bad_alloc&) {
        return fail(error, path + ": too large to read into memory");
    }
}

// One slice's geometry from its header; direction is row-major, with column 2 the slice normal.
struct SliceInfo {
    std::array<double, 3> origin{}, spacing{};
    std::array<double, 9> direction{};
    std::array<size_t, 2> size{};
};

// Every slice of the series agrees in orientation, size and in-plane spacing, and the slices are evenly
// spaced along the normal: ITK would otherwise read the series into a wrong box without a word.
bool checkSeries(const std::vector<std::string>& files, std::string* error) {
    std::vector<SliceInfo> slices;
    slices.reserve(files.size());
    for (const std::string& f : files) {
        auto io = itk::GDCMImageIO::New();
        try {
            io->SetFileName(f);
            io->ReadImageInformation();
        } catch (const itk::ExceptionObject& e) {
            return fail(error, f + ": not a readable DICOM image: " + itkMessage(e));
        }
        if (io->GetNumberOfComponents() != 1) return fail(error, f + ": not a greyscale image");
        if (truncatedDicom(*io, f))
            return fail(error, f + ": a truncated DICOM file (its pixel data ends early)");
        SliceInfo s;
        for (unsigned a = 0; a < 3 && a < io->GetNumberOfDimensions(); ++a) {
            s.origin[a] = io->GetOrigin(a);
            s.spacing[a] = io->GetSpacing(a);
            // GetDirection(a) is the vector of axis a, stored as column a.
            for (unsigned r = 0; r < 3; ++r) s.direction[3 * r + a] = io->GetDirection(a)[r];
        }
        s.size = {io->GetDimensions(0), io->GetDimensions(1)};
        if (io->GetNumberOfDimensions() > 2 && io->GetDimensions(2) > 1)
            return fail(error, f + ": a multi-frame file inside a series of slices");
        slices.push_back(s);
    }
    const SliceInfo& first = slices.front();
    // Projecting each slice's origin on the first slice's normal gives its position in mm along
    // the stack, whatever the tilt of the scan.
    const double normal[3] = {first.direction[2], first.direction[5], first.direction[8]};
    std::vector<double> along;
    for (size_t i = 0; i < slices.size(); ++i) {
        const SliceInfo& s = slices[i];
        if (s.size != first.size) return fail(error, files[i] + ": its slice size differs from the series'");
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 3; ++r)
                if (std::fabs(s.direction[static_cast<size_t>(3 * r + c)] -
                              first.direction[static_cast<size_t>(3 * r + c)]) > 1e-3)
                    return fail(error, files[i] + ": its orientation differs from the series'");
        // The tolerance is relative: at 0.5 mm the spacings may differ by 0.0005 mm.
        for (int a = 0; a < 2; ++a)
            if (std::fabs(s.spacing[static_cast<size_t>(a)] - first.spacing[static_cast<size_t>(a)]) >
                1e-3 * first.spacing[static_cast<size_t>(a)])
                return fail(error, files[i] + ": its pixel spacing differs from the series'");
        along.push_back(s.origin[0] * normal[0] + s.origin[1] * normal[1] + s.origin[2] * normal[2]);
    }
    // Needs at least two files, which readSeries ensures by sending a single one to readFile. The
    // step keeps its sign, so a stack may run either way along the normal but must not turn back.
    const double step = along[1] - along[0];
    if (std::fabs(step) < 1e-4) return fail(error, files[1] + ": two slices at the same position");
    for (size_t i = 1; i < along.size(); ++i) {
        const double d = along[i] - along[i - 1];
        // The tolerance is 2 % of the step but at least 0.01 mm: 0.012 mm at a step of 0.6, 0.01
        // mm at 0.3. A missing slice at 0.6 mm shows as a gap of 1.2 and fails. Each gap is
        // compared with the first one, not with its neighbour, so a slow drift is noticed as well.
        if (std::fabs(d - step) > std::max(0.01, 0.02 * std::fabs(step)))
            return fail(error, files[i] + ": the slice spacing is not even (" + std::to_string(std::fabs(d)) +
                                   " mm after " + std::to_string(std::fabs(step)) +
                                   " mm): a slice is missing or the series is mixed");
    }
    return true;
}

// An empty `seriesUid` admits every series; otherwise it is a prefix of the wanted one. Among
// those admitted the one with the most files is read.
bool readSeries(const std::string& dir, const std::string& seriesUid, ScanImage& out, std::string* error) {
    QuietStderr quiet;
    try {
        auto names = itk::GDCMSeriesFileNames::New();
        // Splits files that share a series UID but differ in further tags, by appending those
        // details to the UID; this is one reason why the match below is by prefix. It must be set
        // before SetDirectory, which scans the folder.
        names->SetUseSeriesDetails(true);
        names->SetDirectory(dir);
        const std::vector<std::string>& uids = names->GetSeriesUIDs();
        if (uids.empty()) return fail(error, dir + ": no DICOM series in this folder");
        std::string chosen;
        size_t most = 0;
        for (const std::string& uid : uids) {
            if (!seriesUid.empty() && uid.rfind(seriesUid, 0) != 0) continue;
            const size_t n = names->GetFileNames(uid).size();
            // With series of 3 and 300 files the one of 300 is taken. On a tie the first listed
            // stays.
            if (n > most) most = n, chosen = uid;
        }
        if (chosen.empty()) return fail(error, dir + ": no series " + seriesUid + " in this folder");
        const std::vector<std::string> files = names->GetFileNames(chosen);
        // A single file may be a multi-frame volume, which checkSeries would refuse.
        if (files.size() == 1) return readFile(files.front(), out, nullptr, error);
        // Has to come before the reader, and with the same file order, since the reader stacks the
        // slices in the order of `files`.
        if (!checkSeries(files, error)) return false;
        auto io = itk::GDCMImageIO::New();
        auto reader = itk::ImageSeriesReader<FloatImage>::New();
        reader->SetImageIO(io);
        reader->SetFileNames(files);
        reader->Update();
        return copyImage(*reader->GetOutput(), out, dir, error);
    } catch (const itk::ExceptionObject& e) {
        return fail(error, dir + ": the series cannot be read: " + itkMessage(e));
    } catch (const std::bad_alloc&) {
        return fail(error, dir + ": the series is too large to read into memory");
    }
}

std::string uid() {
    // 2.25.<a random 128-bit number in decimal>: a UID that needs no registered root. The number is
    // kept as four 32-bit digits of base 2^32 and divided by 10 digit by digit.
    std::random_device rd;
    std::array<std::uint64_t, 4> v{};
    // Each call of the device gives 32 random bits, one digit of the number.
    for (auto& w : v) w = rd();
    std::string digits;
    bool zero = false;
    while (!zero) {
        std::uint64_t rest = 0;
        zero = true;
        // Long division from the highest digit down. `rest` is below 10, so `cur` is below 10 x
        // 2^32 and each quotient fits in 32 bits again.
        for (auto& w : v) {
            const std::uint64_t cur = (rest << 32) | w;
            w = cur / 10;
            rest = cur % 10;
            if (w != 0) zero = false;
        }
        // The remainder of a whole pass is the lowest decimal digit still missing, so it goes in
        // front. At most 39 digits come out, which with the prefix makes 44 characters, within
        // DICOM's limit of 64.
        digits.insert(digits.begin(), static_cast<char>('0' + rest));
    }
    return "2.25." + digits;
}

// DICOM separates the values of one element by backslashes: (1, 2.5, 0) becomes
// 1.000000\2.500000\0.000000.
std::string triple(double a, double b, double c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.6f\\%.6f\\%.6f", a, b, c);
    return buf;
}

using ShortImage3 = itk::Image<int16_t, 3>;
using ShortImage2 = itk::Image<int16_t, 2>;

// Makes a 16-bit copy for the NIfTI and NRRD writers with the same geometry. Voxels must hold
// count() values.
ShortImage3::Pointer toItk(const ScanImage& s) {
    auto img = ShortImage3::New();
    ShortImage3::SizeType size;
    ShortImage3::SpacingType spacing;
    ShortImage3::PointType origin;
    ShortImage3::DirectionType dir;
    for (unsigned a = 0; a < 3; ++a) {
        size[a] = static_cast<itk::SizeValueType>(s.size[a]);
        spacing[a] = s.spacing[a];
        origin[a] = s.origin[a];
        for (unsigned c = 0; c < 3; ++c) dir(a, c) = s.direction[3 * a + c];
    }
    img->SetRegions(size);
    img->SetSpacing(spacing);
    img->SetOrigin(origin);
    img->SetDirection(dir);
    img->Allocate();
    int16_t* p = img->GetBufferPointer();
    // Rounds to the nearest integer, then clamps, as a bare cast would not keep values outside 16
    // bits: 40000 becomes 32767 and -1000.4 becomes -1000.
    for (size_t i = 0; i < s.count(); ++i)
        p[i] = static_cast<int16_t>(std::clamp(std::lround(s.voxels[i]), -32768L, 32767L));
    return img;
}

// Writes one file per z slice into `dir`, which must exist. ITK's exceptions pass through to
// writeScan, which removes the partial folder.
void writeDicomSeries(const ScanImage& s, const std::string& dir, const std::string& description) {
    // Made once and shared by all slices, so that readers group them into one series in one frame
    // of reference. The instance UID is drawn anew for each slice.
    const std::string study = uid(), series = uid(), frame = uid();
    // DICOM lists the direction along a row, then the one down a column: columns 0 and 1 of the
    // row-major matrix, hence the steps of 3.
    const std::string orientation = triple(s.direction[0], s.direction[3], s.direction[6]) + "\\" +
                                    triple(s.direction[1], s.direction[4], s.direction[7]);
    char spacing[96];
    // DICOM gives the distance between rows first, so y comes before x.
    std::snprintf(spacing, sizeof spacing, "%.6f\\%.6f", s.spacing[1], s.spacing[0]);
    const std::string thickness = std::to_string(s.spacing[2]);
    const size_t plane = static_cast<size_t>(s.size[0]) * static_cast<size_t>(s.size[1]);
    for (int k = 0; k < s.size[2]; ++k) {
        auto slice = ShortImage2::New();
        ShortImage2::SizeType size;
        size[0] = static_cast<itk::SizeValueType>(s.size[0]);
        size[1] = static_cast<itk::SizeValueType>(s.size[1]);
        slice->SetRegions(size);
        // the writer takes the pixel spacing from the image, the position and orientation from the tags
        ShortImage2::SpacingType inPlane;
        inPlane[0] = s.spacing[0];
        inPlane[1] = s.spacing[1];
        slice->SetSpacing(inPlane);
        slice->Allocate();
        int16_t* p = slice->GetBufferPointer();
        // Slice k starts at plane x k: with 100 x 100 voxels, slice 3 begins at 30000.
        for (size_t i = 0; i < plane; ++i)
            p[i] = static_cast<int16_t>(
                std::clamp(std::lround(s.voxels[plane * static_cast<size_t>(k) + i]), -32768L, 32767L));
        // The position tag wants the centre of the slice's first pixel. The slice axis is thus
        // carried by how the position moves from file to file.
        const Vec3 at = s.physical(0, 0, k);
        auto io = itk::GDCMImageIO::New();
        // Without this the writer makes up its own UIDs, and as each slice has a new IO the files
        // would fall into separate series.
        io->KeepOriginalUIDOn();
        // the writer takes the tags from the image's dictionary
        itk::MetaDataDictionary& d = slice->GetMetaDataDictionary();
        const auto put = [&d](const char* tag, const std::string& value) {
            itk::EncapsulateMetaData<std::string>(d, tag, value);
        };
        put("0008|0016", "1.2.840.10008.5.1.4.1.1.2");
        put("0008|0018", uid());
        put("0008|0060", "CT");
        put("0008|103e", description);
        put("0010|0010", "Tessaroc^Specimen");
        put("0010|0020", "TSR");
        put("0020|000d", study);
        put("0020|000e", series);
        put("0020|0052", frame);
        put("0020|0011", "1");
        // Numbers start at 1 and agree with the file name: k = 0 is instance 1 in IM00001.dcm.
        put("0020|0013", std::to_string(k + 1));
        put("0020|0032", triple(at[0], at[1], at[2]));
        put("0020|0037", orientation);
        put("0028|0030", spacing);
        // Thickness and spacing between slices are the same value because the voxels touch along
        // z.
        put("0018|0050", thickness);
        put("0018|0088", thickness);
        // Intercept 0 and slope 1: the stored integers are the Hounsfield units themselves.
        put("0028|1052", "0");
        put("0028|1053", "1");
        put("0028|1054", "HU");
        auto writer = itk::ImageFileWriter<ShortImage2>::New();
        writer->SetImageIO(io);
        writer->SetInput(slice);
        char name[32];
        std::snprintf(name, sizeof name, "/IM%05d.dcm", k + 1);
        writer->SetFileName(dir + name);
        writer->Update();
    }
}

}  // namespace

// `seriesUid` matters only for a folder; a single file is read whatever its series.
bool readScan(const std::string& path, const std::string& seriesUid, ScanImage& out, std::string* error) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return fail(error, path + ": no such file or folder");
    if (fs::is_directory(st)) {
        if (fs::is_empty(path, ec)) return fail(error, path + ": the folder is empty");
        return readSeries(path, seriesUid, out, error);
    }
    return readFile(path, out, nullptr, error);
}

bool readLabelImage(const std::string& path, ScanImage& out, std::map<std::string, std::int64_t>& segments,
                    std::string* error) {
    // Cleared first, so a failure or a folder, which yields no names, leaves no segments of an
    // earlier image.
    segments.clear();
    std::error_code ec;
    if (fs::is_directory(path, ec)) return readScan(path, "", out, error);
    itk::MetaDataDictionary dict;
    if (!readFile(path, out, &dict, error)) return false;
    // a segmentation's segments: Segment<N>_Name and Segment<N>_LabelValue (1 + N when absent)
    for (int n = 0; n < 10000; ++n) {
        std::string name, value;
        const std::string key = "Segment" + std::to_string(n) + "_";
        // The search stops at the first missing name, so segments are found only while numbered
        // from 0 without a gap.
        if (!itk::ExposeMetaData<std::string>(dict, key + "Name", name)) break;
        // Segment0 without a value gets label 1, Segment1 label 2.
        std::int64_t label = n + 1;
        if (itk::ExposeMetaData<std::string>(dict, key + "LabelValue", value)) {
            try {
                label = std::stoll(value);
            } catch (const std::exception&) {
                // `out` already holds the image here and `segments` the earlier entries, so the
                // caller must discard both when the result is false.
                return fail(error, path + ": segment \"" + name + "\" has the label value \"" + value + "\"");
            }
        }
        // If two segments share a name, the later one's label stays.
        segments[name] = label;
    }
    return true;
}

bool writeScan(const ScanImage& image, ScanFormat format, const std::string& path,
               const std::string& description, std::string* error) {
    const fs::path target(path);
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Kept in the target's own folder so that the final rename stays on one file system; a rename
    // across two would fail.
    const fs::path temp = parent / (".partial-" + target.filename().string());
    std::error_code ec;
    // An existing file or filled folder is refused here, so new slices do not mix with those of
    // another series.
    if (format == ScanFormat::Dicom && fs::exists(target, ec) &&
        !(fs::is_directory(target, ec) && fs::is_empty(target, ec)))
        return fail(error, path + ": exists already; DICOM goes into a new or empty folder");
    // Clears what an interrupted run may have left under the same name; create_directory below
    // would otherwise return false.
    fs::remove_all(temp, ec);
    QuietStderr quiet;
    try {
        if (format == ScanFormat::Dicom) {
            if (!fs::create_directory(temp, ec))
                return fail(error, temp.string() + ": cannot create: " + ec.message());
            writeDicomSeries(image, temp.string(), description);
        } else {
            auto writer = itk::ImageFileWriter<ShortImage3>::New();
            if (format == ScanFormat::Nifti)
                writer->SetImageIO(itk::NiftiImageIO::New());
            else
                writer->SetImageIO(itk::NrrdImageIO::New());
            writer->SetUseCompression(true);
            writer->SetInput(toItk(image));
            // the IO reads the format (.nii.gz, .nrrd) from the name: the temporary keeps its ending
            writer->SetFileName(temp.string());
            writer->Update();
        }
    } catch (const itk::ExceptionObject& e) {
        // Removes the half-written output; the target has not been touched up to here.
        fs::remove_all(temp, ec);
        return fail(error, path + ": cannot be written: " + itkMessage(e));
    } catch (const std::bad_alloc&) {
        fs::remove_all(temp, ec);
        return fail(error, path + ": not enough memory to write it");
    }
    if (fs::is_directory(target, ec)) fs::remove_all(target, ec);
    // The target gets its name only now, after all data is written, so a failed write does not
    // leave a partial file there.
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove_all(temp, ec);
        return fail(error, path + ": cannot be put in place");
    }
    return true;
}

}  // namespace tsr::scans
