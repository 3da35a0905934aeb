#!/usr/bin/env bash
# Builds quob in Release and measures it: quob-bench (per-frame cost of each effect, the whole
# show in process, the mixer, frame hashing and PNG writing), then whole-show captures with
# quob-capture timed over several runs as multiples of real time (9,377 retraces = 133.96 s).
# Needs the packages scripts/setup.sh installs.
#
# Usage: scripts/bench.sh [quob-bench options...]
#   BUILD_DIR   build tree (default build-release)
#   RUNS        timed runs per capture figure (default 5); best and median are reported
#   CPUS        run everything pinned to these CPUs, e.g. CPUS=0,1 for a two-core figure
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-release}"
RUNS="${RUNS:-5}"
SHOW_SECONDS=133.96

PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quob-bench quob-capture quob_module quob_picture >/dev/null
CAPTURE="$BUILD_DIR/quob-capture"
DATA="$BUILD_DIR/data"

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT

echo "== machine: $(nproc) CPUs online${CPUS:+, pinned to $CPUS ($("${PIN[@]}" nproc) usable)}"
echo
echo "== quob-bench"
"${PIN[@]}" "$BUILD_DIR/quob-bench" "$@"
echo

# Runs a command RUNS times (after one untimed warm-up) and prints best and median wall time
# and what they are as multiples of the show's real time.
timed() {
  local label="$1"
  shift
  "$@" >/dev/null
  local times=()
  for ((i = 0; i < RUNS; i++)); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk -v label="$label" -v show="$SHOW_SECONDS" '
    { t[NR] = $1 }
    END {
      best = t[1]
      median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%-34s best %7.3f s (%6.0fx real time)   median %7.3f s (%6.0fx)   over %d runs\n",
             label, best, show / best, median, show / median, NR
    }'
}

# A fresh, empty directory for every PNG run.
png_run() {
  rm -rf "$SCRATCH/png"
  mkdir "$SCRATCH/png"
  "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --png "$SCRATCH/png"
}

echo "== whole-show captures (quob-capture intro, all 9,377 retraces)"
timed "nothing written" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA"
timed "--hashes" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --hashes "$SCRATCH/hashes"
timed "--png" png_run
timed "--wav" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --wav "$SCRATCH/show.wav"
echo
echo "The capture mixes the music only for --wav (and --video); the mixer's own speed (seconds of"
echo "music per second) is BM_Mixer's x_realtime above, and BM_WholeShowWithMusic less BM_WholeShow"
echo "is what it adds to a whole show."
echo

echo "== live playback CPU use"
# intro in its window for LIVE_SECONDS, on the display in DISPLAY or on an Xvfb of its own, with
# SDL's dummy sound device; CPU from /proc/PID/stat as a share of one core.
LIVE_SECONDS="${LIVE_SECONDS:-20}"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target intro >/dev/null
XVFB_PID=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      sleep 1
      break
    fi
  done
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no display and no Xvfb: not measured"
else
  INTRO="$(realpath "$BUILD_DIR/intro")"
  (cd "$DATA" && SDL_AUDIODRIVER=dummy "${PIN[@]}" "$INTRO" >/dev/null 2>&1) &
  LIVE_JOB=$!
  sleep 2
  LIVE_PID="$(pgrep -n -x intro || true)"
  if [ -n "$LIVE_PID" ]; then
    ticks() { awk '{ print $14 + $15 }' "/proc/$LIVE_PID/stat"; }
    before="$(ticks)"
    sleep "$LIVE_SECONDS"
    after="$(ticks)"
    kill -INT "$LIVE_PID" 2>/dev/null || true
    wait "$LIVE_JOB" 2>/dev/null || true
    awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v s="$LIVE_SECONDS" \
      'BEGIN { printf "intro in a window: %.1f %% of one core over %d s\n", 100 * t / hz / s, s }'
    echo "(on a machine without a GPU this includes the software rasterizer drawing the window)"
  else
    echo "intro did not start: not measured"
  fi
fi
if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
