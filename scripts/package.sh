#!/usr/bin/env bash
# Builds the Debian package: a Release build for /usr with Debian's build flags (hardening
# included), packed by CPack's DEB generator, Depends computed by dpkg-shlibdeps, binaries
# stripped. Writes BUILD_DIR/quob_VERSION_ARCH.deb and prints its path as the last line.
# Usage: scripts/package.sh [build-dir]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-package}"
JOBS="${JOBS:-$(nproc)}"

source scripts/build-packages.sh
scripts/install-packages.sh package "${BUILD_PACKAGES[@]}" dpkg-dev file

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$BUILD_DIR" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUOB_INSTALL_GAMESDIR=games \
  -DBUILD_TESTING=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
rm -f "$BUILD_DIR"/quob_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/quob_*.deb
