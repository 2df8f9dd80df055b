#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libglew-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri freeglut3-dev
  libdevil-dev
  libopenal-dev libopenal1 libsndfile1-dev
  libboost-serialization-dev libboost-filesystem-dev
  libimgui-dev libsquish-dev libhidapi-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb xauth mesa-utils x11-utils xdotool imagemagick
  fonts-dejavu-core
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  libinsighttoolkit5-dev nlohmann-json3-dev zlib1g-dev
  python3-pydicom python3-nibabel python3-numpy
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# another process may hold the apt lock for a moment
apt_retry() {
  for attempt in 1 2 3 4 5 6; do
    if $SUDO "$@"; then return 0; fi
    echo "install-deps: '$*' failed (attempt $attempt), retrying" >&2
    sleep 10
  done
  return 1
}

echo "install-deps: installing ${missing[*]}"
apt_retry apt-get update
apt_retry apt-get install -y --no-install-recommends "${PACKAGES[@]}"
