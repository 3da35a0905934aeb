#!/usr/bin/env bash
# Measures the web page (after scripts/web.sh): what a browser transfers (gzip -9 of each file,
# as a server compressing them sends it), the capture mode's whole-show speed in
# chromium-headless-shell with the music mixed, as a multiple of real time (the wall time of a
# whole-show capture less that of a one-retrace capture, best of RUNS), and, given a display (or
# Xvfb), the live page's main-thread share while intro plays in Chromium for LIVE_SECONDS
# (WHOLE=1: the whole show, and how long its 9,377 retraces took against 133.96 s).
#
#   RUNS=5 LIVE_SECONDS=30 WHOLE=0 WEB_DIR=build-web
set -euo pipefail
cd "$(dirname "$0")/.."
WEB_DIR="${WEB_DIR:-build-web}"
RUNS="${RUNS:-5}"
LIVE_SECONDS="${LIVE_SECONDS:-30}"
SHOW_SECONDS=133.96

scripts/web.sh >/dev/null
scripts/install-packages.sh web-bench chromium chromium-headless-shell python3 xvfb
SITE="$WEB_DIR/site"

echo "== transferred size (gzip -9)"
total=0
for f in quob.js quob.wasm page.js page.css index.html quob.1 quob.2; do
  raw=$(stat -c %s "$SITE/$f")
  gz=$(gzip -9c "$SITE/$f" | wc -c)
  total=$((total + gz))
  printf '%-11s %9d bytes, %8d gzipped\n' "$f" "$raw" "$gz"
done
code=$(($(gzip -9c "$SITE/quob.js" | wc -c) + $(gzip -9c "$SITE/quob.wasm" | wc -c)))
printf 'quob.js + quob.wasm: %d KB gzipped (goal < 600 KB); the whole page %d KB\n' \
  $((code / 1000)) $((total / 1000))
echo

SCRATCH="$(mktemp -d)"
. scripts/local-services.sh
trap 'stop_local_services; rm -rf "$SCRATCH"' EXIT
serve_site "$SITE" "$SCRATCH" || { echo "web-bench: no server for the site" >&2; exit 1; }
URL="$SITE_URL/index.html"

FLAGS=(--no-first-run --disable-background-networking --disable-component-update --disable-sync
  --disable-quic)
if [ "$(id -u)" -eq 0 ]; then FLAGS+=(--no-sandbox); fi

# Wall time of one headless capture run, in seconds.
capture_seconds() {
  local profile
  profile="$(mktemp -d -p "$SCRATCH")"
  local start end
  start=$(date +%s.%N)
  chromium-headless-shell --headless --disable-gpu "${FLAGS[@]}" --user-data-dir="$profile" \
    --virtual-time-budget=600000 --dump-dom "$URL?program=intro&hashes=1$1" >"$SCRATCH/dom" 2>/dev/null
  end=$(date +%s.%N)
  grep -q 'data-state="done"' "$SCRATCH/dom" || { echo "web-bench: the capture did not finish" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

echo "== capture mode, whole show with the music mixed (chromium-headless-shell)"
capture_seconds "" >/dev/null
whole=()
base=()
for ((i = 0; i < RUNS; i++)); do
  whole+=("$(capture_seconds "")")
  base+=("$(capture_seconds "&to=1")")
done
best_whole=$(printf '%s\n' "${whole[@]}" | sort -g | head -1)
best_base=$(printf '%s\n' "${base[@]}" | sort -g | head -1)
awk -v w="$best_whole" -v b="$best_base" -v s="$SHOW_SECONDS" -v n="$RUNS" 'BEGIN {
  printf "whole show %.3f s, page start-up %.3f s: %.3f s of running, %.0fx real time (best of %d; goal 200x)\n",
         w, b, w - b, s / (w - b), n }'
echo

echo "== live page, intro in Chromium"
if [ -z "${DISPLAY:-}" ]; then start_xvfb "$SCRATCH" || true; fi
seconds="$LIVE_SECONDS"
if [ "${WHOLE:-0}" = 1 ]; then seconds=$(awk -v s="$SHOW_SECONDS" 'BEGIN { printf "%d", s + 15 }'); fi
profile="$(mktemp -d -p "$SCRATCH")"
timeout "$((seconds + 5))" chromium "${FLAGS[@]}" --user-data-dir="$profile" \
  --autoplay-policy=no-user-gesture-required --disable-audio-output --enable-logging=stderr \
  --window-size=1280,1000 "$URL?autostart=intro&log=1" >"$SCRATCH/live.log" 2>&1 || true
grep -a -o 'quob: [^"]*' "$SCRATCH/live.log" | tail -n 2 || echo "web-bench: the live page logged nothing" >&2
echo "(the main thread's share is the page's own code: the programs, the mixer, the frame's colours"
echo " and the canvas enlargement; the compositor's smoothing runs off the main thread)"
