#!/usr/bin/env bash
# Makes the show's flash map and puts the warning made from it into the README, the manual pages,
# the AppStream description and the web page's start screen. Run it whenever the frames change;
# the flash warning test fails until it has been.
# Usage: scripts/flash-warning.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
cmake --build "$BUILD_DIR" --target quob-capture quob-flash-warning quob_module quob_picture >/dev/null
map="$(mktemp)"
trap 'rm -f "$map"' EXIT
"$BUILD_DIR/quob-capture" intro --dir "$BUILD_DIR/data" --flashes "$map" >/dev/null
"$BUILD_DIR/quob-flash-warning" "$map" README.md package/man/quob.6.scd \
  package/man/quob-watch.1.scd package/quob.metainfo.xml.in host/web/index.html
echo "flash map:"
cat "$map"
