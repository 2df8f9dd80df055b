#!/usr/bin/env bash
# Installs the dependencies, builds, generates the data set and runs the whole test suite under Xvfb:
# the main build (warnings as errors), the unit tests under ASan+UBSan, and the fuzz targets.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/install-deps.sh"
tsr_configure_and_build ON
tsr_ensure_dataset

XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")
status=0

echo "== tests (main build)"
"${XVFB[@]}" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" -LE "soak|fuzz" || status=1

echo "== unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN="$BUILD-asan"
cmake -S "$ROOT" -B "$ASAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSR_SANITIZE=ON -DTSR_UNIT_ONLY=ON \
  -DTSR_WERROR=ON -DTSR_RUN_DIR="$RUN" >/dev/null
cmake --build "$ASAN" -j "$JOBS"
LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${XVFB[@]}" ctest --test-dir "$ASAN" --output-on-failure -j "$JOBS" -L unit || status=1

echo "== thread tests under ThreadSanitizer"
TSAN="$BUILD-tsan"
cmake -S "$ROOT" -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTSR_TSAN=ON -DTSR_UNIT_ONLY=ON \
  -DTSR_WERROR=ON -DTSR_RUN_DIR="$RUN" >/dev/null
cmake --build "$TSAN" -j "$JOBS" --target simulation_test settings_reload_test
# tests/tsan.supp lists only what is proven to be inside Qt (each entry says why)
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$ROOT/tests/tsan.supp" \
  ctest --test-dir "$TSAN" --output-on-failure -j "$JOBS" -L thread || status=1

echo "== fuzz targets (libFuzzer, bounded time each)"
FUZZ="$BUILD-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$FUZZ" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTSR_FUZZ=ON -DTSR_UNIT_ONLY=ON -DTSR_RUN_DIR="$RUN" >/dev/null
cmake --build "$FUZZ" -j "$JOBS"
"${XVFB[@]}" ctest --test-dir "$FUZZ" --output-on-failure -j "$JOBS" -L fuzz || status=1

if [ $status -ne 0 ]; then
  echo "test: FAILED" >&2
  exit 1
fi
echo "test: all passed"
