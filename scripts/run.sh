#!/usr/bin/env bash
# Installs the dependencies, builds, generates the data set if needed and starts the simulator.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$ROOT/scripts/install-deps.sh"
tsr_configure_and_build OFF
tsr_ensure_dataset

if [ ! -x "$RUN/bin/tessaroc" ]; then
  echo "run: the simulator is not built yet (the application module is missing); build finished"
  exit 0
fi
cd "$RUN/bin"
exec ./tessaroc "$@"
