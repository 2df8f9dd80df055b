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
  /usr/bin/python3 - "$WORK/ct" "$(dirname "$0")/../../tests/import" <<'PY'
import os, sys
import numpy as np
sys.path.insert(0, sys.argv[2])
from importlib_support import write_series
rng = np.random.default_rng(1)
def shell(p):
    # a skull-like shell 12 mm thick in soft tissue, its bone noisy
    r = np.sqrt(p[..., 0] ** 2 + p[..., 1] ** 2 + (1.3 * p[..., 2]) ** 2)
    hu = np.where(r < 95, 40, -1000)
    bone = (r > 80) & (r < 92)
    hu[bone] = 1200 + rng.normal(0, 150, bone.sum())
    return hu
write_series(sys.argv[1], size=(512, 512, 300), spacing=(0.4, 0.4, 0.5), origin=(-102.4, -102.4, -75.0), hu=shell)
open(os.path.join(sys.argv[1], "done"), "w").close()
PY
fi
# a lateral point on the shell: the cube holds cortex, air and soft tissue
for run in $(seq 1 "$RUNS"); do
  rm -rf "$WORK/specimen"
  start=$(date +%s.%N)
  taskset -c 0,1 "$BUILD/run/bin/tessaroc-import" --ct "$WORK/ct" --centre -75,0,10 --threads 2 \
    --out "$WORK/specimen" > "$WORK/log.txt"
  end=$(date +%s.%N)
  echo "import_512x512x300_two_cores_s=$(echo "$end - $start" | bc -l | xargs printf '%.2f')"
done
grep "done in" "$WORK/log.txt" | sed 's/^/  last run: /'
