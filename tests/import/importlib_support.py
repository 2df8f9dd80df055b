"""Shared helpers of the import tests: running the commands and reading a specimen's volumes."""
import json
import os
import shutil
import subprocess

import numpy as np

IMPORT = os.environ["TSR_IMPORT"]
EXPORT = os.environ["TSR_EXPORT"]
WORK = os.environ["TSR_WORK"]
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
