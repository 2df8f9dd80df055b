#!/bin/bash
# The import of a 512 x 512 x 300 CT series on two cores: writes a synthetic series (a skull-like shell with
# air cells) once, then times the real tessaroc-import on it, pinned to cores 0 and 1.
# usage: bench/import/bench_import.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD=${1:?usage: bench_import.sh BUILD_DIR [RUNS]}
RUNS=${2:-3}
WORK=$BUILD/benchwork/import
mkdir -p "$WORK"
if [ ! -f "$WORK/ct/done" ]; then
  /usr/bin/python3 - "$WORK/ct" <<'PY'
import os, sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
n, slices, h, dz = 512, 300, 0.4, 0.5
series, study, frame = generate_uid(), generate_uid(), generate_uid()
jj, ii = np.mgrid[0:n, 0:n]
rng = np.random.default_rng(1)
for k in range(slices):
    x, y, z = (ii - n / 2) * h, (jj - n / 2) * h, (k - slices / 2) * dz
    r = np.sqrt(x * x + y * y + (1.3 * z) ** 2)
    hu = np.where(r < 95, 40, -1000).astype(np.int16)
    shell = (r > 80) & (r < 92)
    hu[shell] = 1200 + (rng.normal(0, 150, shell.sum())).astype(np.int16)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series, frame
    ds.InstanceNumber = k + 1
    ds.ImagePositionPatient = [-n / 2 * h, -n / 2 * h, z]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [h, h]
    ds.SliceThickness = dz
    ds.Rows = ds.Columns = n
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
    ds.RescaleIntercept, ds.RescaleSlope = 0, 1
    ds.PixelData = hu.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(out, f"IM{k:04d}.dcm"), write_like_original=False)
open(os.path.join(out, "done"), "w").close()
PY
fi
# a lateral point on the shell: the cube holds cortex, air and soft tissue
for run in $(seq 1 "$RUNS"); do
  rm -rf "$WORK/spec"
  start=$(date +%s.%N)
  taskset -c 0,1 "$BUILD/tools/import/tessaroc-import" --ct "$WORK/ct" --centre -75,0,10 --threads 2 \
    --out "$WORK/spec" > "$WORK/log.txt"
  end=$(date +%s.%N)
  echo "import_512x512x300_two_cores_s=$(echo "$end - $start" | bc -l | xargs printf '%.2f')"
done
grep "done in" "$WORK/log.txt" | sed 's/^/  last run: /'
