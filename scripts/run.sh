#!/usr/bin/env bash
# Sets everything up (packages, build) and runs the show in a window.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
scripts/setup.sh "$BUILD_DIR"
cd "$BUILD_DIR/data"
exec ../intro "$@"
