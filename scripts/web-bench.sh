#!/usr/bin/env bash
# Measures the web page (after scripts/web.sh): what a browser transfers (gzip -9 of each file,
# as a server compressing them sends it, and of the single file quob.html); the seek against the
# native transport's (alternating runs, medians); the capture mode's whole show with the music mixed in
# chromium-headless-shell on the real clock (the page's own data-capture-ms, read over the
# browser's DevTools protocol by scripts/chromium-capture.py), in alternating pairs with native
# quob-capture writing the same lines (--hashes, and the music mixed for --wav, into /dev/null)
# from a Release build, as a multiple of real time and as the page's time over native's (the
# median of the pairs' ratios; goal 1.4x); and, given a display (or Xvfb), the live page's
# main-thread share while intro plays in Chromium for LIVE_SECONDS (WHOLE=1: the whole show, and
# how long its 9,377 retraces took against 133.96 s). CPUS pins the browser and native
# quob-capture alike to those CPUs (e.g. CPUS=4-7), so that both of a pair run on the same ones.
#
#   RUNS=7 LIVE_SECONDS=30 WHOLE=0 WEB_DIR=build-web NATIVE_DIR=build-release CPUS=
set -euo pipefail
cd "$(dirname "$0")/.."
WEB_DIR="${WEB_DIR:-build-web}"
RUNS="${RUNS:-7}"
NATIVE_DIR="${NATIVE_DIR:-build-release}"
LIVE_SECONDS="${LIVE_SECONDS:-30}"
SHOW_SECONDS=133.96
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi

scripts/web.sh >/dev/null
scripts/install-packages.sh web-bench chromium chromium-headless-shell python3 xvfb
SITE="$WEB_DIR/site"
BROWSER="$(command -v chromium-headless-shell || true)"
if [ -z "$BROWSER" ] && [ -x /usr/lib/chromium/chromium-headless-shell ]; then
  BROWSER=/usr/lib/chromium/chromium-headless-shell
fi
[ -n "$BROWSER" ] || { echo "web-bench: chromium-headless-shell not found" >&2; exit 1; }
# The native peer as the package builds it: Release, optimised across files.
cmake -S . -B "$NATIVE_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$NATIVE_DIR" -j"$(nproc)" --target quob-capture quob-seek-peer quob_module quob_picture \
  >/dev/null

echo "== transferred size (gzip -9)"
total=0
for f in quob.js quob.wasm page.js page.css index.html sw.js quob.1 quob.2; do
  raw=$(stat -c %s "$SITE/$f")
  gz=$(gzip -9c "$SITE/$f" | wc -c)
  total=$((total + gz))
  printf '%-11s %9d bytes, %8d gzipped\n' "$f" "$raw" "$gz"
done
code=$(($(gzip -9c "$SITE/quob.js" | wc -c) + $(gzip -9c "$SITE/quob.wasm" | wc -c)))
printf 'quob.js + quob.wasm: %d KB gzipped; the whole page %d KB (goal < 600 KB)\n' \
  $((code / 1000)) $((total / 1000))
single=$(gzip -9c "$SITE/quob.html" | wc -c)
printf 'quob.html, the single file: %d bytes, %d KB gzipped (goal < 400 KB)\n' \
  "$(stat -c %s "$SITE/quob.html")" $((single / 1000))
echo

SCRATCH="$(mktemp -d)"
. scripts/local-services.sh
trap 'stop_local_services; rm -rf "$SCRATCH"' EXIT
serve_site "$SITE" "$SCRATCH" || { echo "web-bench: no server for the site" >&2; exit 1; }
URL="$SITE_URL/index.html"

FLAGS=(--no-first-run --disable-background-networking --disable-component-update --disable-sync
  --disable-quic)
if [ "$(id -u)" -eq 0 ]; then FLAGS+=(--no-sandbox); fi

# The page's data-capture-ms of one whole-show capture, in a fresh browser profile.
page_ms() {
  local profile
  profile="$(mktemp -d -p "$SCRATCH")"
  "${PIN[@]}" python3 scripts/chromium-capture.py "$BROWSER" "$profile" \
    "$URL?program=intro&hashes=1" 600 ||
    { echo "web-bench: the page's capture did not finish" >&2; exit 1; }
  rm -rf "$profile"
}

# The wall time of native quob-capture writing the same lines, in milliseconds.
native_ms() {
  local start end
  start=$(date +%s%N)
  "${PIN[@]}" "$NATIVE_DIR/quob-capture" intro --dir "$NATIVE_DIR/data" \
    --hashes "$SCRATCH/native.hashes" --wav /dev/null >/dev/null
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) / 1e6 }'
}

echo "== capture mode, whole show with the music mixed: the page in chromium-headless-shell beside"
echo "   native quob-capture --hashes FILE --wav /dev/null ($NATIVE_DIR), in alternating pairs"
if [ -n "${CPUS:-}" ]; then echo "   both on CPUs $CPUS"; fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
page_ms >/dev/null
native_ms >/dev/null
: >"$SCRATCH/pairs"
for ((i = 0; i < RUNS; i++)); do
  # Each pair in the other order from the last, so that a drift in the machine's speed falls on
  # both sides alike.
  if ((i % 2 == 0)); then
    p=$(page_ms)
    n=$(native_ms)
  else
    n=$(native_ms)
    p=$(page_ms)
  fi
  echo "$p $n" >>"$SCRATCH/pairs"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v s="$SHOW_SECONDS" -v runs="$RUNS" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++)
      for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { page[NR] = $1; native[NR] = $2; ratio[NR] = $1 / $2; list = list sprintf(" %.2f", $1 / $2) }
  END {
    p = median(page, NR); n = median(native, NR); r = median(ratio, NR)
    printf "page   %7.1f ms: %4.0fx real time (median of %d)\n", p, s * 1000 / p, runs
    printf "native %7.1f ms: %4.0fx real time\n", n, s * 1000 / n
    printf "page / native: %.2f (median of the pairs:%s; goal 1.4)\n", r, list
  }' "$SCRATCH/pairs"
echo "load average (1, 5, 15 min): $load_before before, $load_after after, on $(nproc) CPUs"
echo

echo "== seek: 20 targets across the show, the page against the native transport (alternating)"
# From a link's landing paused at retrace 1, one seek after another, forward and back, each timed
# until its frame is shown (the page: its data-retrace; natively: the landing's frame scanned out
# and hashed). Natively the Release build's quob-seek-peer: intro through the transport as
# quob-watch seeks it, without its window. CPUS pins both.
TARGETS=(4650 465 9301 2000 7000 1200 8400 3100 5500 300 6200 2600 9000 4100 800 7700 3500 5900
  1600 8800)
for ((i = 0; i < RUNS; i++)); do
  "${PIN[@]}" "$NATIVE_DIR/quob-seek-peer" "$NATIVE_DIR/data" "${TARGETS[@]}" \
    >"$SCRATCH/native-seeks-$i"
  "${PIN[@]}" python3 - "$BROWSER" "$URL" "$SCRATCH" "${TARGETS[@]}" >"$SCRATCH/page-seeks-$i" <<'PY'
import os, sys, tempfile
sys.path.insert(0, "scripts")
from devtools import Browser
browser, url, scratch = sys.argv[1:4]
targets = [int(t) for t in sys.argv[4:]]
b = Browser(browser, tempfile.mkdtemp(dir=scratch))
try:
    b.open(url + "#r=1")
    b.wait("document.body && document.body.dataset.paused === '1'", 60)
    for t in targets:
        ms = b.js("""new Promise((resolve) => {
          const t0 = performance.now();
          const seen = new MutationObserver(() => {
            if (document.body.dataset.retrace === '%d') {
              seen.disconnect();
              resolve(performance.now() - t0);
            }
          });
          seen.observe(document.body, { attributes: true, attributeFilter: ['data-retrace'] });
          quobPlayer.seekTo(%d);
        })""" % (t, t))
        hash_ok = b.data("retrace") == str(t)
        print("%d %.3f" % (t, ms) if hash_ok else "%d failed" % t)
finally:
    b.close()
PY
done
python3 - "$SCRATCH" "$RUNS" <<'PY'
import statistics, sys
scratch, runs = sys.argv[1], int(sys.argv[2])
def read(name):
    with open(f"{scratch}/{name}") as f:
        return [float(line.split()[1]) for line in f]
ratios = []
for i in range(runs):
    native, page = read(f"native-seeks-{i}"), read(f"page-seeks-{i}")
    n, p = statistics.median(native), statistics.median(page)
    ratios.append(p / n)
    print(f"run {i + 1}: page median {p:.1f} ms, native median {n:.1f} ms: {p / n:.2f}x "
          f"(page {min(page):.1f} to {max(page):.1f} ms)")
print(f"median of the runs' ratios: {statistics.median(ratios):.2f}x (goal: within 2x)")
PY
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
