# Shared by run.sh and test.sh: configure, build and generate the data set.
# shellcheck shell=bash
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TSR_BUILD_DIR:-$ROOT/build}"
RUN="$BUILD/run"
JOBS="$(nproc)"

tsr_configure_and_build() {
  local werror="${1:-OFF}"
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSR_WERROR="$werror" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
}

# (Re)generates the data set when it is missing or was written by another generator version.
tsr_ensure_dataset() {
  local gen="$BUILD/tools/dataset/tessaroc-dataset"
  if [ ! -x "$gen" ]; then
    echo "dataset: generator not built yet, skipping"
    return 0
  fi
  local want have=""
  want="$("$gen" --version)"
  [ -f "$RUN/Data/generator_version.txt" ] && have="$(cat "$RUN/Data/generator_version.txt")"
  if [ "$want" != "$have" ]; then
    echo "dataset: generating ($want) into $RUN"
    "$gen" "$RUN"
  fi
}
