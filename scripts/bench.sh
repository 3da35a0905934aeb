#!/usr/bin/env bash
# Builds quob in Release and measures it, every figure beside its floor or peer measured in the
# same run: quob-bench (per-frame cost of each effect, the whole show in process, the mixer,
# frame hashing, scan-out, PNG writing, the sharp scaler, a seek of quob-watch; the live window's
# presenter with a fake refresh clock beside today's), then whole-show
# captures with quob-capture, then video exports, then the live window's CPU use.
#
# The machine's load swings, so a figure and its peer run in alternating pairs, and what is
# compared is the median of the pairs' ratios (with the medians of each side beside it, and the
# load average at the start and the end). Real time is the show's 9,377 retraces, 133.96 s.
#
#   nothing written, --hashes, --raw /dev/null   beside each other
#   --wav                  into a new file, beside libxmp alone mixing as many sample frames
#                          with the show's settings (quob-mix-peer), tick by tick and in
#                          630-frame buffers
#   a seek of quob-watch   from the start to the last retrace, until its music is ready to go on
#                          (quob-watch-seek), beside the program run unseen to the same retrace
#                          and libxmp alone mixing as many sample frames, in the process
#   --png DIR              beside its two floors on the pool's threads: the frames encoded in
#                          memory by quob's encoder (each picture once, as the capture does), and
#                          the same files made with no encoding (quob-png-peer); beside the two
#                          at once; and over an earlier capture's frames beside an empty
#                          directory
#   --video                beside ffmpeg alone encoding the same frames and sound with the same
#                          arguments (quob-video-peer), for stretches and the whole show
#
# Usage: scripts/bench.sh [quob-bench options...]
#   BUILD_DIR         build tree (default build-release)
#   RUNS              pairs per capture figure (default 5)
#   VIDEO_RUNS        pairs per video stretch (default 3; 0 leaves them out)
#   VIDEO_RETRACES    retraces of a video stretch (default 700: 10 s of the plasma)
#   VIDEO_WHOLE_RUNS  pairs per whole-show export, at each size and container (default 1; 0
#                     leaves them out: at 2880 x 2160 one takes minutes)
#   CPUS              run everything pinned to these CPUs, e.g. CPUS=0,1 for a two-core figure
#   LIVE_SECONDS      seconds of each live-window run (default 20)
#   PRESENTER_RUNS    repetitions of each presenter figure (default 9), interleaved
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-release}"
RUNS="${RUNS:-5}"
VIDEO_RUNS="${VIDEO_RUNS:-3}"
VIDEO_RETRACES="${VIDEO_RETRACES:-700}"
VIDEO_WHOLE_RUNS="${VIDEO_WHOLE_RUNS:-1}"
SHOW_RETRACES=9377

PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target quob-bench quob-png-peer quob-mix-peer \
  quob-video-peer quob-watch-seek quob-capture quob_module quob_picture >/dev/null
CAPTURE=("${PIN[@]}" "$BUILD_DIR/quob-capture" intro --dir "$BUILD_DIR/data")
DATA="$BUILD_DIR/data"

SCRATCH="$(mktemp -d)"
. scripts/local-services.sh
trap 'stop_local_services; rm -rf "$SCRATCH"' EXIT

load() { cut -d' ' -f1 /proc/loadavg; }
median() {
  printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 }
    END { printf "%.4f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}
# The range of the arguments, "LOW to HIGH".
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { l = $1 } { h = $1 } END { printf "%.2f to %.2f", l, h }'; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b) ? a : b }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b) ? a : b }'; }
# wall CMD...: runs CMD, its output thrown away, and prints its wall time in seconds. Exit
# status 255 is a capture stopped at --to, as asked.
wall() {
  local start end status=0
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$SCRATCH/stderr" || status=$?
  end=$(date +%s.%N)
  if [ "$status" != 0 ] && [ "$status" != 255 ]; then
    cat "$SCRATCH/stderr" >&2
    echo "bench: failed (exit status $status): $*" >&2
    return 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}
# figure LABEL SECONDS...: the median of the times, as seconds and as a multiple of real time
# (of RETRACES retraces, the whole show unless set).
figure() {
  local label="$1" m
  shift
  m="$(median "$@")"
  awk -v l="$label" -v m="$m" -v r="${RETRACES:-$SHOW_RETRACES}" -v n="$#" 'BEGIN {
    printf "  %-46s median %8.3f s  %8.2fx real time  (%d runs)\n", l, m, r / 70 / m, n }'
}
# verdict LABEL GOAL RATIOS...: the median of the pairs' ratios against its goal.
verdict() {
  local label="$1" goal="$2" m
  shift 2
  m="$(median "$@")"
  awk -v l="$label" -v m="$m" -v g="$goal" -v s="$(spread "$@")" -v n="$#" 'BEGIN {
    printf "  ratio %-40s %.2f  (median of %d pairs, %s)%s\n", l, m, n, s,
           g == "" ? "" : (m <= g ? "  goal " g ": met" : "  goal " g ": NOT met") }'
}

echo "== machine: $(nproc) CPUs online${CPUS:+, pinned to $CPUS ($("${PIN[@]}" nproc) usable)}, load $(load)"
echo
echo "== quob-bench"
"${PIN[@]}" "$BUILD_DIR/quob-bench" "$@"
echo

# The live window's presenter with a fake refresh clock at 60 and 144 Hz beside today's presenter
# and the show without one: repetitions interleaved at random, medians, the presenter's own cost
# (the run less the floor) as a ratio to today's.
echo "== the live window's presenter, with a fake refresh clock (BM_Presenter), load $(load)"
"${PIN[@]}" "$BUILD_DIR/quob-bench" --benchmark_filter='^BM_Presenter/' \
  --benchmark_repetitions="${PRESENTER_RUNS:-9}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 ~ /_median"?$/ {
      name = $1; gsub(/"/, "", name); sub(/_median$/, "", name); sub(/^BM_Presenter\//, "", name)
      t[name] = $4
    }
    END {
      floor = t["hz:-1/blend:0"]; today = t["hz:0/blend:0"] - floor
      printf "  show without a presenter %.1f ms; today'"'"'s presenter adds %.1f ms a show\n", floor, today
      n = split("hz:60/blend:0 hz:144/blend:0 hz:60/blend:1 hz:144/blend:1 hz:60/blend:2 " \
                "hz:144/blend:2", order, " ")
      for (i = 1; i <= n; i++) {
        printf "  %-16s adds %7.1f ms: %.2f x today'"'"'s\n", order[i], t[order[i]] - floor,
               (t[order[i]] - floor) / today
      }
      print "  (blend 1: mixed by the card, as the window does; 2: mixed on the processor)"
    }'
echo

echo "== whole-show captures (quob-capture intro, all 9,377 retraces), load $(load)"
nothing=() hashes=() raw=() r_hashes=() r_raw=()
for ((i = 0; i < RUNS; i++)); do
  n="$(wall "${CAPTURE[@]}")"
  h="$(wall "${CAPTURE[@]}" --hashes "$SCRATCH/hashes")"
  r="$(wall "${CAPTURE[@]}" --raw /dev/null)"
  nothing+=("$n") hashes+=("$h") raw+=("$r")
  r_hashes+=("$(div "$h" "$n")") r_raw+=("$(div "$r" "$n")")
done
figure "nothing written" "${nothing[@]}"
figure "--hashes" "${hashes[@]}"
figure "--raw /dev/null" "${raw[@]}"
verdict "--hashes / nothing written" "" "${r_hashes[@]}"
verdict "--raw / nothing written" "" "${r_raw[@]}"
awk -v h="$(median "${hashes[@]}")" -v r="$(median "${raw[@]}")" -v n="$(median "${nothing[@]}")" \
  'BEGIN { printf "  --hashes adds %.2f us a frame, --raw %.2f us, to the %.2f us of the show itself\n",
           (h - n) / 9377 * 1e6, (r - n) / 9377 * 1e6, n / 9377 * 1e6 }'
echo "  (BM_HashDisplay/Graphics beside BM_PlainHash, and BM_ScanOut beside BM_PlainCopy, above: the"
echo "  hash and the scan-out per frame against a plain hash and a plain copy of the same bytes)"
echo "  load at the end $(load)"
echo

echo "== --wav beside libxmp alone mixing as many sample frames (quob-mix-peer), load $(load)"
MODULE="$DATA/quob.1"
# The peer mixes the same samples: the WAV's, up to the fade, byte for byte.
"${CAPTURE[@]}" --wav "$SCRATCH/show.wav" >/dev/null
"$BUILD_DIR/quob-mix-peer" "$MODULE" frames "$SCRATCH/peer.raw" >/dev/null
if ! cmp -s <(tail -c +45 "$SCRATCH/show.wav" | head -c $((9000 * 2520))) \
  <(head -c $((9000 * 2520)) "$SCRATCH/peer.raw"); then
  echo "bench: quob-mix-peer does not mix the show's samples" >&2
  exit 1
fi
rm -f "$SCRATCH/peer.raw"
wav=() ticks=() buffers=() r_wav=() r_ticks=() r_buffers=()
for ((i = 0; i < RUNS; i++)); do
  # A new file each time, as for --png: freeing the last run's is not timed.
  rm -f "$SCRATCH/show.wav"
  w="$(wall "${CAPTURE[@]}" --wav "$SCRATCH/show.wav")"
  t="$(wall "${PIN[@]}" "$BUILD_DIR/quob-mix-peer" "$MODULE" frames)"
  b="$(wall "${PIN[@]}" "$BUILD_DIR/quob-mix-peer" "$MODULE" buffers)"
  wav+=("$w") ticks+=("$t") buffers+=("$b")
  r_ticks+=("$(div "$w" "$t")") r_buffers+=("$(div "$w" "$b")")
  r_wav+=("$(div "$w" "$(smaller "$t" "$b")")")
done
figure "--wav" "${wav[@]}"
figure "libxmp alone, tick by tick" "${ticks[@]}"
figure "libxmp alone, 630 sample frames a call" "${buffers[@]}"
verdict "--wav / tick by tick" "" "${r_ticks[@]}"
verdict "--wav / 630-frame buffers" "" "${r_buffers[@]}"
verdict "--wav / the faster of the two" 1.2 "${r_wav[@]}"
echo "  (the samples up to the fade compared byte for byte; load at the end $(load))"
echo

echo "== a seek of quob-watch to the last retrace beside its floors, load $(load)"
# Each times itself after setting up: the seek from the transport's start, the peer from the
# module's loading. The seek's mixes are those of retraces 1 to 9376, 630 sample frames fewer
# than the peer's.
SEEK_TARGET=$((SHOW_RETRACES - 1))
seek_picture=() seek_music=() unseen=() mix_alone=() r_seek=()
for ((i = 0; i < RUNS; i++)); do
  read -r sp sm < <("${PIN[@]}" "$BUILD_DIR/quob-watch-seek" "$DATA" "$SEEK_TARGET" watch)
  u="$("${PIN[@]}" "$BUILD_DIR/quob-watch-seek" "$DATA" "$SEEK_TARGET" unseen)"
  t="$("${PIN[@]}" "$BUILD_DIR/quob-mix-peer" "$MODULE" frames | cut -d' ' -f1)"
  b="$("${PIN[@]}" "$BUILD_DIR/quob-mix-peer" "$MODULE" buffers | cut -d' ' -f1)"
  m="$(smaller "$t" "$b")"
  seek_picture+=("$sp") seek_music+=("$sm") unseen+=("$u") mix_alone+=("$m")
  r_seek+=("$(div "$sm" "$(larger "$u" "$m")")")
done
RETRACES=$SEEK_TARGET figure "the seek, to its picture" "${seek_picture[@]}"
RETRACES=$SEEK_TARGET figure "the seek, to its music ready" "${seek_music[@]}"
RETRACES=$SEEK_TARGET figure "the program alone, run unseen" "${unseen[@]}"
RETRACES=$SEEK_TARGET figure "libxmp alone, the faster way" "${mix_alone[@]}"
verdict "the seek's music / the larger floor" 1.2 "${r_seek[@]}"
echo "  load at the end $(load)"
echo

echo "== --png beside its floors, on the PNG pool's threads, load $(load)"
"${CAPTURE[@]}" --raw "$SCRATCH/records" >/dev/null
mkdir "$SCRATCH/over"
"${CAPTURE[@]}" --png "$SCRATCH/over" >/dev/null
# The peers time their own part, after the records are in memory.
peer() { "${PIN[@]}" "$BUILD_DIR/quob-png-peer" "$SCRATCH/records" "$@" | cut -d' ' -f1; }
# A fresh, empty directory for every run; removing the last run's frames is not timed.
fresh() { rm -rf "$SCRATCH/$1" && mkdir "$SCRATCH/$1"; }
png=() over=() encoder=() files=() both=() r_png=() r_over=() r_both=()
for ((i = 0; i < RUNS; i++)); do
  fresh png
  p="$(wall "${CAPTURE[@]}" --png "$SCRATCH/png")"
  o="$(wall "${CAPTURE[@]}" --png "$SCRATCH/over")"
  e="$(peer quob)"
  fresh files
  f="$(peer files "$SCRATCH/files")"
  fresh files
  b="$(peer both "$SCRATCH/files")"
  png+=("$p") over+=("$o") encoder+=("$e") files+=("$f") both+=("$b")
  r_png+=("$(div "$p" "$(larger "$e" "$f")")") r_over+=("$(div "$o" "$p")")
  r_both+=("$(div "$p" "$b")")
done
figure "--png into an empty directory" "${png[@]}"
figure "--png over an earlier capture's frames" "${over[@]}"
figure "quob's encoder alone, each picture once" "${encoder[@]}"
figure "the same files made, no encoding" "${files[@]}"
figure "the two at once, nothing handed over" "${both[@]}"
verdict "--png / the larger floor" 1.2 "${r_png[@]}"
verdict "--png / the two floors at once" "" "${r_both[@]}"
verdict "over earlier frames / empty directory" 1.1 "${r_over[@]}"
# What the capture wrote before: libpng alone, in memory and writing the files plainly, on the
# encoders' threads; --png beside the latter in pairs of their own.
libpng=() libpng_files=() r_libpng=()
for ((i = 0; i < RUNS; i++)); do
  libpng+=("$(peer libpng)")
  fresh png
  p="$(wall "${CAPTURE[@]}" --png "$SCRATCH/png")"
  fresh files
  f="$(peer libpng "$SCRATCH/files")"
  libpng_files+=("$f") r_libpng+=("$(div "$p" "$f")")
done
figure "libpng alone, in memory (zlib level 3)" "${libpng[@]}"
figure "libpng alone, writing the files" "${libpng_files[@]}"
verdict "--png / libpng alone writing the files" 1.1 "${r_libpng[@]}"
echo "  bytes: --png $(find "$SCRATCH/png" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')," \
  "libpng $("${PIN[@]}" "$BUILD_DIR/quob-png-peer" "$SCRATCH/records" libpng | cut -d' ' -f2)"
echo "  load at the end $(load)"
rm -rf "$SCRATCH/records" "$SCRATCH/png" "$SCRATCH/over" "$SCRATCH/files"
echo

# video FROM TO SIZE EXT PAIRS: the export beside ffmpeg alone, in alternating pairs; the export
# is the whole capture process, the peer ffmpeg's own running time.
video() {
  local from="$1" to="$2" size="$3" ext="$4" pairs="$5" i e p
  local export=() alone=() ratios=() retraces=$((${to:-0} == 0 ? SHOW_RETRACES - from + 1 : to - from + 1))
  local label="$size .$ext, retraces $from to $([ "$to" = 0 ] && echo "the end" || echo "$to")"
  local range=(--from "$from")
  if [ "$to" != 0 ]; then range+=(--to "$to"); fi
  echo "  $label, load $(load):"
  for ((i = 0; i < pairs; i++)); do
    rm -f "$SCRATCH/v.$ext" "$SCRATCH/p.$ext"
    e="$(wall "${CAPTURE[@]}" "${range[@]}" --size "$size" --video "$SCRATCH/v.$ext")"
    p="$("${PIN[@]}" "$BUILD_DIR/quob-video-peer" "$DATA" "$from" "$to" "$size" "$SCRATCH/p.$ext" |
      cut -d' ' -f1)"
    # The same video, byte for byte.
    if ! cmp -s "$SCRATCH/v.$ext" "$SCRATCH/p.$ext"; then
      echo "bench: the peer's video is not the export's" >&2
      exit 1
    fi
    export+=("$e") alone+=("$p") ratios+=("$(div "$e" "$p")")
  done
  rm -f "$SCRATCH/v.$ext" "$SCRATCH/p.$ext"
  RETRACES=$retraces figure "  --video" "${export[@]}"
  RETRACES=$retraces figure "  ffmpeg alone" "${alone[@]}"
  verdict "--video / ffmpeg alone" 1.1 "${ratios[@]}"
  echo "    load at the end $(load)"
}
echo "== video exports beside ffmpeg alone (quob-video-peer), load $(load)"
# The to argument 0 runs to the program's end.
if [ "$VIDEO_RUNS" != 0 ]; then
  for size in 1440x1080 2880x2160; do
    for ext in mkv mp4; do
      video 7814 $((7813 + VIDEO_RETRACES)) "$size" "$ext" "$VIDEO_RUNS"
    done
  done
fi
if [ "$VIDEO_WHOLE_RUNS" != 0 ]; then
  for size in 1440x1080 2880x2160; do
    for ext in mkv mp4; do video 1 0 "$size" "$ext" "$VIDEO_WHOLE_RUNS"; done
  done
fi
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
    local mode="$1" look="${2:-sharp}" pid before after
    (cd "$DATA" && exec env SDL_AUDIODRIVER=dummy QUOB_PRESENTATION="$mode" QUOB_LOOK="$look" \
      "${PIN[@]}" "$INTRO" >/dev/null 2>&1) &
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
      -v l="$look" 'BEGIN { printf "intro in a 960 x 720 window (%s%s): %.1f %% of one core over %d s\n",
                      m == "" ? "as chosen" : m, l == "crt" ? ", the CRT look" : "", 100 * t / hz / s, s }'
  }
  live_run ""
  live_run cpu
  live_run gpu
  live_run cpu crt
  echo "(gpu on a machine without one is the software rasterizer drawing the window)"
fi
stop_local_services
