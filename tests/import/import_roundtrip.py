"""The generated phantom exported as NIfTI, NRRD and DICOM and imported again: labels and density come back."""
import json
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from importlib_support import EXPORT, IMPORT, fresh, run, volume  # noqa: E402

DATA = "../Data"


class RoundTrip(unittest.TestCase):
    def test_formats(self):
        work = fresh("formats")
        identity = os.path.join(work, "identity.json")
        with open(identity, "w") as f:
            json.dump({"values": {str(i): i for i in range(16)}}, f)
        labels0 = volume(f"{DATA}/test_info.vdf")
        density0 = volume(f"{DATA}/voxel_data.vdf").astype(int)
        for flag, ct, lab in (("--nifti", "ct.nii.gz", "labels.nii.gz"), ("--nrrd", "ct.nrrd", "labels.nrrd"),
                              ("--dicom", "ct_dicom", "labels_dicom")):
            with self.subTest(flag):
                r = run(EXPORT, DATA, flag, os.path.join(work, ct), "--labels", os.path.join(work, lab))
                self.assertEqual(r.returncode, 0, r.stderr)
                out = os.path.join(work, "specimen_" + flag[2:])
                # the phantom's cube is centred at the patient origin
                r = run(IMPORT, "--ct", os.path.join(work, ct), "--labels", os.path.join(work, lab), "--label-map",
                        identity, "--centre", "0,0,0", "--out", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                labels = volume(os.path.join(out, "test_info.vdf"))
                density = volume(os.path.join(out, "voxel_data.vdf")).astype(int)
                self.assertGreaterEqual(np.mean(labels == labels0), 0.995)
                self.assertGreaterEqual(np.mean(np.abs(density - density0) <= 2), 0.99)

    def test_drilled_session_keeps_its_place(self):
        # a session: the phantom with a box drilled out; its export shows the hole where it was drilled
        work = fresh("session")
        raw = np.fromfile(f"{DATA}/voxel_data.vdf", dtype=np.uint8)
        dims = np.frombuffer(raw[:20].tobytes(), dtype="<i4")
        density = raw[20:].reshape(dims[2], dims[1], dims[0]).copy()
        density[300:400, 100:150, 100:150] = 0
        session = os.path.join(work, "drilled.vd")
        with open(session, "wb") as f:
            f.write(raw[:20].tobytes())
            f.write(density.tobytes())
        # the program notes the specimen beside the session: its name, then its folder
        with open(session + ".specimen", "w") as f:
            f.write("Generated phantom\n" + os.path.abspath(DATA) + "\n")
        r = run(EXPORT, session, "--nifti", os.path.join(work, "drilled.nii.gz"))
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(work, "specimen")
        r = run(IMPORT, "--ct", os.path.join(work, "drilled.nii.gz"), "--centre", "0,0,0", "--out", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        back = volume(os.path.join(out, "voxel_data.vdf"))
        self.assertEqual(int(back[300:400, 100:150, 100:150].max()), 0)
        self.assertGreaterEqual(np.mean(np.abs(back.astype(int) - density.astype(int)) <= 2), 0.99)

    def test_bad_export_input(self):
        work = fresh("bad")
        lost = os.path.join(work, "lost.vd")
        with open(lost, "wb") as f:
            f.write(np.fromfile(f"{DATA}/voxel_data.vdf", dtype=np.uint8).tobytes())
        with open(lost + ".specimen", "w") as f:
            f.write("Somebody's left ear\n/nonexistent/folder\n")
        for args, expect in (([os.path.join(work, "none.vd"), "--nifti", os.path.join(work, "x.nii.gz")],
                              "no such specimen"),
                             ([work, "--nrrd", os.path.join(work, "x.nrrd")], "test_info.vdf"),
                             ([lost, "--nifti", os.path.join(work, "x.nii.gz")], "is not found")):
            with self.subTest(expect):
                r = run(EXPORT, *args)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertIn(expect, r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
