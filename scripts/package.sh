#!/usr/bin/env bash
# Builds the Debian packages, quob and quob-tools: a Release build for /usr with Debian's build
# flags (hardening included), packed by CPack's DEB generator, Depends computed by
# dpkg-shlibdeps, binaries stripped. Reproducible: every time in them is the changelog's
# (SOURCE_DATE_EPOCH), and the build directory's name is mapped out of the binaries, so two
# builds of one commit give the same .debs byte for byte. Writes BUILD_DIR/quob_VERSION_ARCH.deb
# and BUILD_DIR/quob-tools_VERSION_ARCH.deb and prints their paths as the last lines.
# Usage: scripts/package.sh [build-dir]   (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-package}"
JOBS="${JOBS:-$(nproc)}"

source scripts/build-packages.sh
scripts/install-packages.sh package "${BUILD_PACKAGES[@]}" dpkg-dev file

export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l package/debian/changelog -STimestamp)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
mkdir -p "$BUILD_DIR"
# dpkg-buildflags maps the source tree to "."; the build tree, inside it or not, gets a name of
# its own that is the same for every build (the last mapping given is the first tried).
prefix_map="-ffile-prefix-map=$(realpath "$BUILD_DIR")=build"
flags() { dpkg-buildflags --get "$1"; }
cmake -S . -B "$BUILD_DIR" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUOB_INSTALL_GAMESDIR=games \
  -DBUILD_TESTING=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS) $prefix_map" \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS) $prefix_map" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$BUILD_DIR" -j"$JOBS"
rm -f "$BUILD_DIR"/*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/quob_*.deb "$BUILD_DIR"/quob-tools_*.deb
