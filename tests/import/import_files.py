"""tessaroc-import on real files and on a synthetic series of known geometry; bad inputs are refused."""
import json
import os
import shutil
import sys
import unittest

import nibabel
import numpy as np
import pydicom

sys.path.insert(0, os.path.dirname(__file__))
from importlib_support import (IMPORT, NIBABEL_DATA, PYDICOM_DATA, SPACING, fresh, run, specimen,  # noqa: E402
                               volume, write_series)

SOFT_AS_BONE = "-1024:0,-300:0,100:1"  # the test scans hold no bone: soft tissue stands in for it


def centroid_mm(density):
    """Density-weighted centre of a specimen volume in simulator mm (x, y, z)."""
    z, y, x = np.nonzero(density > 128)
    return np.array([(x.mean() + 0.5) * SPACING[0], (y.mean() + 0.5) * SPACING[1], (z.mean() + 0.5) * SPACING[2]])


class RealFiles(unittest.TestCase):
    def test_ct_series_from_pydicom(self):
        out = os.path.join(fresh("ct5n"), "specimen")
        r = run(IMPORT, "--ct", f"{PYDICOM_DATA}/dicomdirtests/98892001/CT5N", "--hu-map", SOFT_AS_BONE,
                "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        info = specimen(out)
        # five 16 x 16 slices of 0.488 mm at 2.5 mm from z 8.7625 down to -1.2375: the default centre is the middle
        self.assertAlmostEqual(info["centre_lps_mm"][2], 3.7625, places=3)
        self.assertAlmostEqual(info["centre_lps_mm"][0], -72.2 + 7.5 * 0.488281, places=2)
        self.assertEqual(info["side"], "right")
        self.assertEqual(info["labels"], "")
        labels = volume(os.path.join(out, "test_info.vdf"))
        self.assertEqual(labels.shape, (512, 256, 256))
        self.assertLessEqual(int(labels.max()), 1)  # bone and empty only without a segmentation
        for name in ("voxel_data.vdf", "bone_flip.vdf", "test.vdf", "CV.dat", "preview.png"):
            self.assertTrue(os.path.isfile(os.path.join(out, name)), name)

    def check_nifti_centre(self, path, out, *extra):
        """The default centre is the image's centre, the file's RAS world turned into LPS."""
        image = nibabel.load(path)
        ras = image.affine @ np.array([(n - 1) / 2 for n in image.shape[:3]] + [1.0])
        r = run(IMPORT, "--ct", path, "--out", out, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        np.testing.assert_allclose(specimen(out)["centre_lps_mm"], [-ras[0], -ras[1], ras[2]], atol=1e-3)

    def test_nifti1_from_nibabel(self):
        out = os.path.join(fresh("anat"), "specimen")
        self.check_nifti_centre(f"{NIBABEL_DATA}/anatomical.nii", out, "--name", "Anatomical")
        self.assertEqual(specimen(out)["name"], "Anatomical")
        self.assertGreater(int(volume(os.path.join(out, "voxel_data.vdf")).max()), 0)

    def test_nifti2_oblique(self):
        # nibabel's NIfTI-2 sample is 4D (refused below); its geometry on a 3D volume written here
        work = fresh("nifti2")
        sample = nibabel.load(f"{NIBABEL_DATA}/example_nifti2.nii.gz")
        data = np.asarray(sample.dataobj)[..., 0].astype(np.int16)
        path = os.path.join(work, "oblique.nii")
        nibabel.save(nibabel.Nifti2Image(data, sample.affine), path)
        self.check_nifti_centre(path, os.path.join(work, "specimen"), "--hu-map", "-1024:0,0:0,800:1")


class KnownGeometry(unittest.TestCase):
    def check_sphere(self, *, side, row, col, origin, offset):
        """A sphere at voxel (30, 34, 18) of the series, the cube centred `offset` mm away from it."""
        work = fresh(f"sphere_{side}")
        row, col = np.array(row, float), np.array(col, float)
        sphere = np.array(origin) + 30 * row + 34 * col + 18 * 1.5 * np.cross(row, col)
        centre = sphere + np.array(offset)
        write_series(os.path.join(work, "ct"), row=row, col=col, origin=origin, sphere=sphere)
        out = os.path.join(work, "specimen")
        r = run(IMPORT, "--ct", os.path.join(work, "ct"), "--side", side, "--centre", ",".join(map(str, centre)),
                "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        d = np.array(sphere) - np.array(centre)
        # +x anterior (-P), +y superior (+S), +z lateral: patient right (-L), or left (+L) for a mirrored left ear
        lateral = d[0] if side == "left" else -d[0]
        expected = np.array([25.6 - d[1], 25.6 + d[2], 25.6 + lateral])
        found = centroid_mm(volume(os.path.join(out, "voxel_data.vdf")))
        np.testing.assert_allclose(found, expected, atol=0.3)
        self.assertEqual(specimen(out)["side"], side)

    def test_oblique_right(self):
        c, s, t = np.cos(0.4), np.sin(0.4), 0.3  # rotated about S, then tilted
        self.check_sphere(side="right", row=(c, s, 0), col=(-s * np.sin(t), c * np.sin(t), -np.cos(t)),
                          origin=(-40, -20, 30), offset=(3.0, -2.0, 4.0))

    def test_left_is_mirrored(self):
        self.check_sphere(side="left", row=(1, 0, 0), col=(0, 1, 0), origin=(-30, -30, -30), offset=(-5.0, 3.0, 2.0))


def write_segmentation(path, *, size, spacing, origin, segments):
    """A 3D Slicer style .seg.nrrd: a label map with Segment<N>_Name / _LabelValue fields; `segments` maps a
    name to (label value, box of voxel index ranges)."""
    data = np.zeros(size[::-1], np.int16)
    fields = []
    for n, (name, (value, box)) in enumerate(segments.items()):
        (x0, x1), (y0, y1), (z0, z1) = box
        data[z0:z1, y0:y1, x0:x1] = value
        fields += [f"Segment{n}_Name:={name}", f"Segment{n}_LabelValue:={value}", f"Segment{n}_Layer:=0"]
    header = ["NRRD0004", "type: short", "dimension: 3", "space: left-posterior-superior",
              "sizes: " + " ".join(map(str, size)),
              "space directions: " + " ".join(
                  "(" + ",".join(str(spacing[a] if a == c else 0) for a in range(3)) + ")" for c in range(3)),
              "kinds: domain domain domain", "endian: little", "encoding: raw",
              "space origin: (" + ",".join(map(str, origin)) + ")", *fields]
    with open(path, "wb") as f:
        f.write(("\n".join(header) + "\n\n").encode())
        f.write(data.tobytes())


class Segmentation(unittest.TestCase):
    def test_slicer_segments_land_on_their_voxels(self):
        work = fresh("seg")
        ct = os.path.join(work, "ct")
        write_series(ct, sphere=(32.0, 32.0, 30.0), radius=12.0)
        # cropped to CT voxels 10..50 x 10..50 x 5..35, as segmentation tools save it
        seg = os.path.join(work, "labels.seg.nrrd")
        write_segmentation(seg, size=(40, 40, 30), spacing=(1.0, 1.0, 1.5), origin=(10.0, 10.0, 7.5),
                           segments={"Facial nerve": (1, ((20, 24), (20, 24), (10, 20))),
                                     "Sigmoid sinus": (2, ((5, 9), (25, 35), (15, 18)))})
        labelmap = os.path.join(work, "map.json")
        with open(labelmap, "w") as f:
            json.dump({"segments": {"Facial nerve": "facialis", "Sigmoid sinus": "sinus"}}, f)
        out = os.path.join(work, "specimen")
        centre = (32.0, 32.0, 30.0)
        r = run(IMPORT, "--ct", ct, "--labels", seg, "--label-map", labelmap, "--centre", ",".join(map(str, centre)),
                "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        labels = volume(os.path.join(out, "test_info.vdf"))
        distance = volume(os.path.join(out, "test.vdf"))

        def box_mm(id_):
            z, y, x = np.nonzero(labels == id_)
            return np.array([x.min(), y.min(), z.min()]) * SPACING, (np.array([x.max(), y.max(), z.max()]) + 1) * SPACING

        # the nerve: LPS x 30..34, y 30..34, z 22.5..37.5 (voxel edges half a voxel out)
        lo, hi = box_mm(4)
        expected_lo = np.array([25.6 - (33.5 - 32), 25.6 + (22.5 - 0.75 - 30), 25.6 - (33.5 - 32)])
        expected_hi = np.array([25.6 - (29.5 - 32), 25.6 + (37.5 - 0.75 - 30), 25.6 - (29.5 - 32)])
        np.testing.assert_allclose(lo, expected_lo, atol=0.25)
        np.testing.assert_allclose(hi, expected_hi, atol=0.25)
        self.assertGreater(int((labels == 5).sum()), 0)
        self.assertEqual(int(distance[labels == 4].min()), 255)  # touching a critical structure
        self.assertIn("labels.seg.nrrd", specimen(out)["labels"])
        # unmapped values follow the density: bone in the sphere, empty outside
        self.assertEqual(set(np.unique(labels)) - {0, 1, 4, 5}, set())


class SeriesChoice(unittest.TestCase):
    def test_most_slices_unless_named(self):
        work = fresh("two_series")
        folder = os.path.join(work, "ct")
        write_series(folder, size=(48, 48, 30), sphere=(20, 20, 20))
        first = pydicom.dcmread(os.path.join(folder, "slice000.dcm")).SeriesInstanceUID
        other = os.path.join(work, "other")
        write_series(other, size=(40, 40, 12), spacing=(1.0, 1.0, 2.0), sphere=(20, 20, 12))
        second = pydicom.dcmread(os.path.join(other, "slice000.dcm")).SeriesInstanceUID
        for name in os.listdir(other):
            shutil.move(os.path.join(other, name), os.path.join(folder, "b_" + name))
        for args, uid in (([], first), (["--series", second[:-2]], second)):
            with self.subTest(uid=uid):
                out = os.path.join(work, "specimen_" + uid[-6:])
                r = run(IMPORT, "--ct", folder, *args, "--out", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                # the default centre tells the series apart: 29 or 11 slices above the first
                z = specimen(out)["centre_lps_mm"][2]
                self.assertAlmostEqual(z, 29 * 1.5 / 2 if uid == first else 11 * 2.0 / 2, places=3)
        r = run(IMPORT, "--ct", folder, "--series", "9.9.9", "--out", os.path.join(work, "none"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("no series 9.9.9", r.stderr)


class BadInput(unittest.TestCase):
    def refused(self, name, *args, expect):
        work = fresh(f"bad_{name}")
        out = os.path.join(work, "specimen")
        r = run(IMPORT, *args, "--out", out)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        lines = r.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertIn(expect, lines[0])
        self.assertEqual(sorted(os.listdir(work)), [])  # nothing written, no partial folder
        return work

    def test_refusals(self):
        empty = fresh("empty_folder")
        notdicom = fresh("not_dicom")
        with open(os.path.join(notdicom, "notes.txt"), "w") as f:
            f.write("not an image\n")
        truncated = fresh("truncated")
        write_series(os.path.join(truncated, "ct"), size=(32, 32, 8), sphere=(10, 10, 5), truncate=3)
        tilted = fresh("tilted")
        write_series(os.path.join(tilted, "ct"), size=(32, 32, 8), sphere=(10, 10, 5))
        odd = pydicom.dcmread(os.path.join(tilted, "ct", "slice004.dcm"))
        odd.ImageOrientationPatient = [1, 0, 0, 0, 0.8, 0.6]
        odd.save_as(os.path.join(tilted, "ct", "slice004.dcm"), write_like_original=False)
        plan = fresh("plan")
        shutil.copy(f"{PYDICOM_DATA}/rtplan.dcm", plan)
        uneven = f"{PYDICOM_DATA}/dicomdirtests/77654033/CT2"
        cases = [
            ("missing", ["--ct", "/nonexistent/ct"], "no such file or folder"),
            ("empty", ["--ct", empty], "empty"),
            ("not_dicom", ["--ct", notdicom], "no DICOM series"),
            ("uneven", ["--ct", uneven], "slice spacing is not even"),
            ("tilted", ["--ct", os.path.join(tilted, "ct")], "orientation differs"),
            ("no_pixels", ["--ct", plan], "no DICOM series"),
            ("slice", ["--ct", f"{PYDICOM_DATA}/CT_small.dcm"], "2D image"),
            ("truncated", ["--ct", os.path.join(truncated, "ct")], "truncated"),
            ("text_as_nifti", ["--ct", os.path.join(notdicom, "notes.txt")], "not a DICOM, NIfTI"),
        ]
        for name, args, expect in cases:
            with self.subTest(name):
                self.refused(name, *args, expect=expect)

    def test_label_refusals(self):
        work = fresh("labels_src")
        write_series(os.path.join(work, "ct"), sphere=(20, 20, 20))
        write_series(os.path.join(work, "other"), spacing=(0.5, 0.5, 1.5), sphere=(20, 20, 20))
        good, unknown = os.path.join(work, "map.json"), os.path.join(work, "unknown.json")
        with open(good, "w") as f:
            json.dump({"values": {"1500": "bone"}}, f)
        with open(unknown, "w") as f:
            json.dump({"values": {"1500": "spleen"}}, f)
        ct = os.path.join(work, "ct")
        self.refused("mismatch", "--ct", ct, "--labels", os.path.join(work, "other"), "--label-map", good,
                     expect="does not match the CT")
        self.refused("unknown_id", "--ct", ct, "--labels", ct, "--label-map", unknown, expect="unknown label id")

    def test_four_dimensions_are_refused(self):
        self.refused("nifti2_4d", "--ct", f"{NIBABEL_DATA}/example_nifti2.nii.gz", expect="4D image")
        self.refused("nifti1_4d", "--ct", f"{NIBABEL_DATA}/example4d.nii.gz", expect="4D image")


if __name__ == "__main__":
    unittest.main(verbosity=2)
