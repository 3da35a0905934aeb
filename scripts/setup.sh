#!/usr/bin/env bash
# Installs the Debian packages quob builds and tests with, then configures and builds.
# Usage: scripts/setup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libxmp-dev libpng-dev zlib1g-dev libdeflate-dev
  libgtest-dev libbenchmark-dev
  console-setup-linux scdoc
  xvfb xdotool xauth libx11-dev sox ffmpeg
)

scripts/install-packages.sh setup "${PACKAGES[@]}"

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)"
