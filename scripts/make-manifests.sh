#!/usr/bin/env bash
# Writes the release manifests in package/manifests/ from a build: for each run, its
# quob-capture command line, then its --hashes lines, then its music line (quob-music-hash of
# its --wav). A change to what the show shows or plays is a change to these files, made on
# purpose with this script; the test suite checks the build against them
# (quob-capture PROGRAM --verify MANIFEST).
# Usage: scripts/make-manifests.sh [build-dir]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
OUT=package/manifests
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# manifest NAME PROGRAM [KEY OPTION...]
manifest() {
  local name="$1"
  shift
  "$BUILD_DIR/quob-capture" "$@" --dir "$BUILD_DIR/data" --hashes "$scratch/hashes" \
    --wav "$scratch/wav" >/dev/null
  {
    echo "quob-capture $*"
    cat "$scratch/hashes"
    "$BUILD_DIR/quob-music-hash" "$scratch/wav"
  } >"$OUT/$name.manifest"
  echo "$OUT/$name.manifest: $(($(wc -l <"$OUT/$name.manifest") - 2)) retraces"
}

manifest intro intro
manifest intro-escape-held intro --esc-down 0
manifest infoview-escape-600 infoview --esc-down 600
