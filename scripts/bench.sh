#!/usr/bin/env bash
# Builds quob in Release and measures it: quob-bench (per-frame cost of each effect, the whole
# show in process, the mixer, frame hashing, scan-out, PNG writing and the sharp scaler, each
# beside its plain peer), then whole-show captures with quob-capture timed over several runs as
# multiples of real time (9,377 retraces = 133.96 s), each beside its peer or floor measured in
# the same run: --png beside the same frames encoded by libpng alone, --hashes and --raw beside
# the run that writes nothing, --video beside ffmpeg's own share. Needs the packages
# scripts/setup.sh installs.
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
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quob-bench quob-png-peer quob-capture quob_module \
  quob_picture >/dev/null
CAPTURE="$BUILD_DIR/quob-capture"
DATA="$BUILD_DIR/data"

SCRATCH="$(mktemp -d)"
. scripts/local-services.sh
trap 'stop_local_services; rm -rf "$SCRATCH"' EXIT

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
  printf '%s\n' "${times[@]}" | sort -g | awk -v label="$label" -v show="$SHOW_SECONDS" \
    -v keep="$SCRATCH/median" '
    { t[NR] = $1 }
    END {
      best = t[1]
      median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%-34s best %7.3f s (%6.0fx real time)   median %7.3f s (%6.0fx)   over %d runs\n",
             label, best, show / best, median, show / median, NR
      printf "%.4f\n", median > keep
    }'
}

# The median of the last timed run, in seconds.
median() { cat "$SCRATCH/median"; }
# "A is R x B" for two seconds figures.
ratio() { awk -v a="$2" -v b="$4" -v l="$1" -v m="$3" 'BEGIN { printf "  %s / %s: %.2f\n", l, m, a / b }'; }

# A fresh, empty directory for every PNG run; removing the last run's frames is not timed.
png_run() {
  local dir
  dir="$(mktemp -d "$SCRATCH/png.XXXXXX")"
  "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --png "$dir"
}

echo "== whole-show captures (quob-capture intro, all 9,377 retraces)"
timed "nothing written" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA"
nothing="$(median)"
timed "--hashes" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --hashes "$SCRATCH/hashes"
hashes="$(median)"
timed "--raw /dev/null" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --raw /dev/null
raw="$(median)"
timed "--png" png_run
png="$(median)"
rm -rf "$SCRATCH"/png.*
timed "--wav" "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --wav "$SCRATCH/show.wav"
echo
echo "Beside their floors (medians):"
awk -v h="$hashes" -v r="$raw" -v n="$nothing" 'BEGIN {
  printf "  --hashes adds %.2f us a frame, --raw %.2f us, to the %.2f us of the show itself\n",
         (h - n) / 9377 * 1e6, (r - n) / 9377 * 1e6, n / 9377 * 1e6 }'
echo "  (BM_HashDisplay/Graphics beside BM_PlainHash, and BM_ScanOut beside BM_PlainCopy, above: the"
echo "  hash and the scan-out per frame against a plain hash and a plain copy of the same bytes)"
# The same frames, encoded in memory on as many threads, by libpng alone and by quob's encoder.
"$CAPTURE" intro --dir "$DATA" --raw "$SCRATCH/records" >/dev/null
# The peer times its own encoding (after the records are in memory), with the files written
# into a fresh directory when asked: median of RUNS.
peer() {
  local encoder="$1" label="$2" files="${3:-}" i
  for ((i = 0; i < RUNS; i++)); do
    if [ -n "$files" ]; then
      rm -rf "$SCRATCH/peer" && mkdir "$SCRATCH/peer"
      "${PIN[@]}" "$BUILD_DIR/quob-png-peer" "$SCRATCH/records" "$encoder" "$SCRATCH/peer"
    else
      "${PIN[@]}" "$BUILD_DIR/quob-png-peer" "$SCRATCH/records" "$encoder"
    fi
  done | sort -g | awk -v label="$label" -v show="$SHOW_SECONDS" -v keep="$SCRATCH/median" '
    { t[NR] = $1; bytes = $2 }
    END {
      median = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%-34s best %7.3f s (%6.0fx real time)   median %7.3f s (%6.0fx)   %d bytes\n",
             label, t[1], show / t[1], median, show / median, bytes
      printf "%.4f\n", median > keep
    }'
}
peer libpng "libpng alone, writing the files" files
libpng_files="$(median)"
peer libpng "libpng alone, in memory"
libpng="$(median)"
peer quob "quob's encoder alone, in memory"
encoder="$(median)"
ratio "--png" "$png" "libpng alone writing the files" "$libpng_files"
ratio "--png" "$png" "libpng alone in memory" "$libpng"
ratio "--png" "$png" "its own encoder alone in memory" "$encoder"
rm -rf "$SCRATCH/records" "$SCRATCH/peer"
echo
echo "The capture mixes the music only for --wav (and --video); the mixer's own speed (seconds of"
echo "music per second) is BM_Mixer's x_realtime above, and BM_WholeShowWithMusic less BM_WholeShow"
echo "is what it adds to a whole show."
echo

# A video export of a stretch (VIDEO_RETRACES of the plasma, 10 s of show by default) at a size,
# with the share of its wall time that quob's own main thread was busy (scaling is spread over
# worker threads; the rest is ffmpeg's) and ffmpeg's CPU time, from /proc.
VIDEO_RETRACES="${VIDEO_RETRACES:-700}"
video_run() {
  local size="$1" out="$SCRATCH/v.mkv" hz
  hz="$(getconf CLK_TCK)"
  rm -f "$out"
  local start end main=0 ff=0 m f pid fpid
  start=$(date +%s.%N)
  "${PIN[@]}" "$CAPTURE" intro --dir "$DATA" --from 7814 --to $((7813 + VIDEO_RETRACES)) \
    --size "$size" --video "$out" >/dev/null 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    m="$(awk '{ print $14 + $15 }' "/proc/$pid/task/$pid/stat" 2>/dev/null || true)"
    [ -n "$m" ] && main="$m"
    fpid="$(pgrep -P "$pid" ffmpeg | head -1 || true)"
    if [ -n "$fpid" ]; then
      f="$(awk '{ print $14 + $15 }' "/proc/$fpid/stat" 2>/dev/null || true)"
      [ -n "$f" ] && ff="$f"
    fi
    sleep 0.05
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v m="$main" -v f="$ff" -v hz="$hz" -v n="$VIDEO_RETRACES" \
    -v size="$size" 'BEGIN { w = e - s
      printf "--video %s, %d retraces: %.2f s (%.2fx real time); quob main thread %.0f %% of it, ffmpeg %.1f s CPU\n",
             size, n, w, n / 70 / w, 100 * m / hz / w, f / hz }'
  rm -f "$out"
}
echo "== video export of a stretch"
video_run 1440x1080
video_run 2880x2160
echo

echo "== live playback CPU use"
# intro in its window for LIVE_SECONDS, on the display in DISPLAY or on an Xvfb of its own, with
# SDL's dummy sound device; CPU from /proc/PID/stat as a share of one core.
LIVE_SECONDS="${LIVE_SECONDS:-20}"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target intro >/dev/null
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then start_xvfb "$SCRATCH" || true; fi
if [ -z "${DISPLAY:-}" ]; then
  echo "no display and no Xvfb: not measured"
else
  INTRO="$(realpath "$BUILD_DIR/intro")"
  # The window as chosen for this machine, and each way forced (QUOB_PRESENTATION).
  live_run() {
    local mode="$1" pid before after
    (cd "$DATA" && exec env SDL_AUDIODRIVER=dummy QUOB_PRESENTATION="$mode" "${PIN[@]}" "$INTRO" \
      >/dev/null 2>&1) &
    pid=$!
    sleep 2
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "intro ($mode) did not start: not measured"
      return
    fi
    before="$(awk '{ print $14 + $15 }' "/proc/$pid/stat")"
    sleep "$LIVE_SECONDS"
    after="$(awk '{ print $14 + $15 }' "/proc/$pid/stat")"
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" -v s="$LIVE_SECONDS" -v m="$mode" \
      'BEGIN { printf "intro in a 960 x 720 window (%s): %.1f %% of one core over %d s\n",
                      m == "" ? "as chosen" : m, 100 * t / hz / s, s }'
  }
  live_run ""
  live_run cpu
  live_run gpu
  echo "(gpu on a machine without one is the software rasterizer drawing the window)"
fi
stop_local_services
