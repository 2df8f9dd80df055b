"""Shared helpers of the import tests (and the import benchmark): running the commands, writing a DICOM
series of known geometry and reading a specimen's volumes."""
import json
import os
import shutil
import subprocess

import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

IMPORT = os.environ.get("TSR_IMPORT", "")
EXPORT = os.environ.get("TSR_EXPORT", "")
WORK = os.environ.get("TSR_WORK", "")
PYDICOM_DATA = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
NIBABEL_DATA = "/usr/lib/python3/dist-packages/nibabel/tests/data"
GRID = (256, 256, 512)
SPACING = (0.2, 0.2, 0.1)


def fresh(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def run(tool, *args):
    return subprocess.run([tool, *map(str, args)], capture_output=True, text=True, timeout=300)


def volume(path):
    """A .vdf volume as an array indexed [z, y, x]."""
    raw = np.fromfile(path, dtype=np.uint8)
    dims = np.frombuffer(raw[:20].tobytes(), dtype="<i4")
    return raw[20:].reshape(dims[2], dims[1], dims[0])


def specimen(path):
    with open(os.path.join(path, "specimen.json")) as f:
        return json.load(f)


def write_series(folder, *, size=(64, 64, 40), spacing=(1.0, 1.0, 1.5), row=(1, 0, 0), col=(0, 1, 0),
                 origin=(0.0, 0.0, 0.0), sphere=None, radius=4.0, hu=None, truncate=None):
    """A CT series, slice k at origin + k * spacing * normal: -1000 HU air with a 1500 HU sphere at the LPS
    point `sphere`, or hu(points) (an array of LPS points, ny x nx x 3) giving each slice's values."""
    row, col = np.array(row, float), np.array(col, float)
    row, col = row / np.linalg.norm(row), col / np.linalg.norm(col)
    normal = np.cross(row, col)
    os.makedirs(folder, exist_ok=True)
    series, study, frame = generate_uid(), generate_uid(), generate_uid()
    nx, ny, nz = size
    jj, ii = np.mgrid[0:ny, 0:nx]
    for k in range(nz):
        corner = np.array(origin) + k * spacing[2] * normal
        pts = corner + ii[..., None] * spacing[0] * row + jj[..., None] * spacing[1] * col
        values = np.full((ny, nx), -1000, np.int16) if hu is None else hu(pts).astype(np.int16)
        if sphere is not None:
            values[np.linalg.norm(pts - np.array(sphere), axis=-1) <= radius] = 1500
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "CT"
        ds.PatientName = "Test^Sphere"
        ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series, frame
        ds.InstanceNumber = k + 1
        ds.ImagePositionPatient = [float(v) for v in corner]
        ds.ImageOrientationPatient = [float(v) for v in (*row, *col)]
        ds.PixelSpacing = [spacing[1], spacing[0]]
        ds.SliceThickness = spacing[2]
        ds.Rows, ds.Columns = ny, nx
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
        ds.RescaleIntercept, ds.RescaleSlope = 0, 1
        ds.PixelData = values.tobytes()
        path = os.path.join(folder, f"slice{k:03d}.dcm")
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(path, write_like_original=False)
        if truncate is not None and k == truncate:
            with open(path, "r+b") as f:
                f.truncate(os.path.getsize(path) // 2)
