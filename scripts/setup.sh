#!/usr/bin/env bash
# Installs the Debian packages quob builds and tests with, then configures and builds.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

source scripts/build-packages.sh
# With what the tests use beside the build.
PACKAGES=(
  "${BUILD_PACKAGES[@]}"
  libgtest-dev
  xvfb xdotool xauth sox ffmpeg
)

scripts/install-packages.sh setup "${PACKAGES[@]}"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"
