// Reading and writing scans through ITK's image IO: DICOM series (GDCM), NIfTI and NRRD. Every
// failure is one message; nothing here throws.
#pragma once

#include "scans/ScanImage.h"

#include <cstdint>
#include <map>
#include <string>

namespace tsr::scans {

enum class ScanFormat { Dicom, Nifti, Nrrd };

/// Reads a CT (or any scalar volume) in Hounsfield units: a DICOM series folder (the series with the
/// most slices, or the one whose UID starts with `seriesUid`), a single DICOM file, a .nii/.nii.gz
/// or a .nrrd/.nhdr file. Refuses 2D images, several components, and a series whose slices disagree
/// in orientation, size or spacing.
bool readScan(const std::string& path, const std::string& seriesUid, ScanImage& out, std::string* error);

/// Reads a label image in any of the formats. For a segmentation written by 3D Slicer (.seg.nrrd)
/// `segments` receives each segment's name and label value.
bool readLabelImage(const std::string& path, ScanImage& out, std::map<std::string, std::int64_t>& segments,
                    std::string* error);

/// Writes the image as 16-bit integers (values rounded and clamped). NIfTI and NRRD go to one file,
/// DICOM to a folder of one file per slice; written under a temporary name and renamed at the end.
bool writeScan(const ScanImage& image, ScanFormat format, const std::string& path,
               const std::string& description, std::string* error);

}  // namespace tsr::scans
