#!/usr/bin/env bash
# The web page against the native build, in a real headless browser: builds the site
# (scripts/web.sh), serves it over HTTP on localhost, runs the page's capture mode in Debian's
# chromium-headless-shell and in headless Firefox, and compares, retrace for retrace, with
# quob-capture of the same tree: the whole intro, intro with Escape held from the start,
# infoview with Escape at retrace 600 and intro to retrace 700; the music line of each with
# quob-music-hash of the native --wav, and the exit code. The capture mode's numbers out of
# range, and the page opened as a file, must be refused with a message in the page. Then the
# player (scripts/web-player-test.py): links to a moment, real keys, copy link, the screenshot,
# reduce flashing, captions and the notes as text,
# small screens, embed.html, the single file and offline in Chromium, and links in Firefox; and
# the live page plays intro for a few seconds in Chromium on an Xvfb of its own. Any difference,
# a page that does not finish or play, or a missing browser fails the script.
#
#   SHOTS=DIR  keeps the player test's screenshots in DIR
#
#   BUILD_DIR  native build tree (default build)
#   WEB_DIR    web build (default build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
WEB_DIR="${WEB_DIR:-build-web}"

scripts/web.sh
scripts/install-packages.sh web-test chromium-headless-shell firefox-esr python3
BROWSER="$(command -v chromium-headless-shell || true)"
if [ -z "$BROWSER" ] && [ -x /usr/lib/chromium/chromium-headless-shell ]; then
  BROWSER=/usr/lib/chromium/chromium-headless-shell
fi
if [ -z "$BROWSER" ]; then
  echo "web-test: chromium-headless-shell not found" >&2
  exit 1
fi

SCRATCH="$(mktemp -d)"
. scripts/local-services.sh
trap 'stop_local_services; rm -rf "$SCRATCH"' EXIT
serve_site "$WEB_DIR/site" "$SCRATCH" || { echo "web-test: no server for the site" >&2; exit 1; }

BROWSER_FLAGS=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --disable-quic)
# The browser's sandbox cannot start as root; everyone else keeps it.
if [ "$(id -u)" -eq 0 ]; then BROWSER_FLAGS+=(--no-sandbox); fi

CAPTURE="$BUILD_DIR/quob-capture"
MUSIC_HASH="$BUILD_DIR/quob-music-hash"
failed=0

# compare NAME PROGRAM QUERY [quob-capture options...]
compare() {
  local name="$1" program="$2" query="$3"
  shift 3
  local dir="$SCRATCH/$name"
  mkdir -p "$dir/profile"
  local status=0
  "$CAPTURE" "$program" --dir "$BUILD_DIR/data" "$@" --hashes "$dir/native.hashes" \
    --wav "$dir/native.wav" >/dev/null || status=$?
  "$MUSIC_HASH" "$dir/native.wav" >>"$dir/native.hashes"

  local start end
  start=$(date +%s.%N)
  timeout 600 "$BROWSER" "${BROWSER_FLAGS[@]}" --user-data-dir="$dir/profile" \
    --virtual-time-budget=600000 --dump-dom \
    "$SITE_URL/index.html?program=$program&hashes=1$query" \
    >"$dir/page.html" 2>"$dir/browser.log" || true
  end=$(date +%s.%N)
  # The lines, once the page is done; and how often the run was suspended to give the page a
  # turn (every 256 retraces), which is what proves the suspension at the programs' waits.
  python3 - "$dir/page.html" "$dir/web.hashes" "$dir/turns" "$dir/exit" <<'EOF'
import html, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
done = re.search(r'<body[^>]*data-state="done"', page)
text = re.search(r'<pre id="capture">(.*?)</pre>', page, re.S)
turns = re.search(r'<body[^>]*data-turns="([0-9]+)"', page)
code = re.search(r'<body[^>]*data-exit-code="([0-9-]+)"', page)
with open(sys.argv[2], "w") as out:
    if done and text:
        out.write(html.unescape(text.group(1)))
with open(sys.argv[3], "w") as out:
    out.write(turns.group(1) if turns else "0")
with open(sys.argv[4], "w") as out:
    out.write(code.group(1) if code else "")
EOF
  check "$name" Chromium "$dir" "$dir/web.hashes" "$dir/turns" "$start" "$end"
  # The page's capture ends with the tool's exit code: 0 at the end and at `to` alike.
  if [ "$(cat "$dir/exit")" != "$status" ]; then
    echo "web-test: $name: the page's exit code is '$(cat "$dir/exit")', quob-capture's $status" >&2
    failed=1
  fi

  # The same page in Firefox, read through its own remote control (it has no --dump-dom).
  start=$(date +%s.%N)
  timeout 660 python3 scripts/firefox-capture.py "$dir/firefox" \
    "$SITE_URL/index.html?program=$program&hashes=1$query" \
    "$dir/firefox.hashes" "$dir/firefox.turns" 600 2>"$dir/firefox.log" || true
  end=$(date +%s.%N)
  check "$name" Firefox "$dir" "$dir/firefox.hashes" "$dir/firefox.turns" "$start" "$end" \
    "$dir/firefox.log"
}

# check NAME BROWSER DIR HASHES TURNS START END [LOG]: the page's lines against the native ones.
check() {
  local name="$1" browser="$2" dir="$3" hashes="$4" turns="$5" start="$6" end="$7" log="${8:-}"
  local lines
  lines=$(wc -l <"$dir/native.hashes")
  if [ ! -s "$hashes" ]; then
    echo "web-test: $name: the page did not finish its capture in $browser" >&2
    if [ -n "$log" ]; then
      tail -n 8 "$log" >&2
    else
      sed -n 's/.*<pre id="console"[^>]*>\(.*\)/\1/p' "$dir/page.html" | head -5 >&2
      tail -n 5 "$dir/browser.log" >&2
    fi
    failed=1
  elif [ "$(cat "$turns")" -ne $(((lines - 1) / 256)) ]; then
    echo "web-test: $name: the run gave the page $(cat "$turns") turns in $browser, not $(((lines - 1) / 256))" >&2
    failed=1
  elif ! cmp -s "$dir/native.hashes" "$hashes"; then
    echo "web-test: $name: the page in $browser differs from quob-capture (first differences):" >&2
    diff "$dir/native.hashes" "$hashes" | head -n 6 >&2
    failed=1
  else
    awk -v n="$name" -v w="$browser" -v l="$lines" -v a="$start" -v b="$end" 'BEGIN {
      printf "web-test: %-9s %5d retraces and the music the same as native in %-8s %d turns (%.2f s in the browser)\n", n, l - 1, w ",", int((l - 1) / 256), b - a }'
  fi
}

compare intro intro ""
compare intro-esc intro "&esc-down=0" --esc-down 0
compare infoview infoview "&esc-down=600" --esc-down 600
compare intro-to intro "&to=700" --to 700

# refused NAME URL TEXT [quob-capture options...]: the page does not start and says TEXT, as
# quob-capture with the options refuses to (exit code 2).
refused() {
  local name="$1" url="$2" text="$3"
  shift 3
  local dir="$SCRATCH/$name" code=2
  mkdir -p "$dir/profile"
  if [ "$#" -gt 0 ]; then
    code=0
    "$CAPTURE" intro --dir "$BUILD_DIR/data" "$@" >/dev/null 2>&1 || code=$?
  fi
  timeout 120 "$BROWSER" "${BROWSER_FLAGS[@]}" --user-data-dir="$dir/profile" \
    --virtual-time-budget=20000 --dump-dom "$url" >"$dir/page.html" 2>"$dir/browser.log" || true
  if [ "$code" -ne 2 ]; then
    echo "web-test: $name: quob-capture $* gave exit code $code, not 2" >&2
    failed=1
  elif ! grep -q '<body[^>]*data-state="failed"' "$dir/page.html" ||
       ! grep -q -F "$text" "$dir/page.html"; then
    echo "web-test: $name: the page did not refuse to start with \"$text\":" >&2
    sed -n 's/.*<pre id="console"[^>]*>\(.*\)/\1/p' "$dir/page.html" | head -3 >&2
    failed=1
  else
    echo "web-test: $name refused: $text"
  fi
}
# Numbers past a retrace counter's range would wrap on their way into the program.
refused to-too-large "$SITE_URL/index.html?program=intro&hashes=1&to=4294967297" \
  'to must be a whole number from 1 to 4294967295, not "4294967297"' --to 4294967297
refused esc-too-large "$SITE_URL/index.html?program=intro&hashes=1&esc-down=4294967896" \
  'esc-down must be a whole number from 0 to 4294967295, not "4294967896"' --esc-down 4294967896
# Opened as a file, the page can fetch nothing, and says how it may be opened.
refused from-a-file "file://$(realpath "$WEB_DIR/site")/index.html" 'open quob.html beside it'

# The player: links to a moment, real keys, copy link, the screenshot, small screens, embed.html,
# the single file from file:// and offline, in chromium-headless-shell through its DevTools
# protocol (SHOTS=DIR keeps screenshots of the start screen, the bar and the phone sizes).
mkdir -p "$SCRATCH/player"
python3 scripts/web-player-test.py "$BROWSER" "$WEB_DIR/site" "$CAPTURE" "$BUILD_DIR/data" \
  "$SCRATCH/player" ${SHOTS:+"$SHOTS"} || failed=1

# The same links in Firefox, read through its remote control: each must open paused on the
# capture's frame of that retrace, with the keys it carries.
firefox_moment() {  # FRAGMENT RETRACE PROGRAM [quob-capture keys...]
  local fragment="$1" retrace="$2" program="$3"
  shift 3
  local out="$SCRATCH/firefox-moment"
  "$CAPTURE" "$program" --dir "$BUILD_DIR/data" "$@" --to "$retrace" --hashes "$out.native" >/dev/null || true
  echo "$(grep "^$retrace " "$out.native")" >>"$SCRATCH/firefox-moments.native"
  FIREFOX_URLS+=("$SITE_URL/index.html#$fragment")
}
FIREFOX_URLS=()
: >"$SCRATCH/firefox-moments.native"
firefox_moment "r=4500&k=4000:01,4003:81" 4500 intro --esc-down 4000 --esc-up 4003
firefox_moment "t=1:23.4" 5838 intro
firefox_moment "r=300&p=infoview" 300 infoview
timeout 300 python3 scripts/firefox-capture.py --moments "$SCRATCH/firefox-player" \
  "$SCRATCH/firefox-moments" "${FIREFOX_URLS[@]}" 2>"$SCRATCH/firefox-player.log" || true
if cmp -s "$SCRATCH/firefox-moments.native" "$SCRATCH/firefox-moments"; then
  echo "web-test: links     ${#FIREFOX_URLS[@]} moments open on the capture's frames in Firefox"
else
  echo "web-test: links in Firefox differ from quob-capture (native, then Firefox):" >&2
  cat "$SCRATCH/firefox-moments.native" "$SCRATCH/firefox-moments" >&2
  tail -n 5 "$SCRATCH/firefox-player.log" >&2
  failed=1
fi

# The live page: intro played by Chromium in an X server of its own, with its sound on
# Chromium's silent output, for a little over ten seconds. Its log must show the run well past
# the first mode set (retrace 60), every wait suspended and resumed, and no error.
scripts/install-packages.sh web-test chromium xvfb xauth
live="$SCRATCH/live"
mkdir -p "$live/profile"
start_xvfb "$live" || { echo "web-test: live: no X server" >&2; exit 1; }
timeout 14 chromium "${BROWSER_FLAGS[@]:1}" --disable-gpu \
  --user-data-dir="$live/profile" --autoplay-policy=no-user-gesture-required \
  --disable-audio-output --enable-logging=stderr --window-size=800,600 \
  "$SITE_URL/index.html?autostart=intro&log=1" >"$live/browser.log" 2>&1 || true
progress="$(grep -a -o 'quob: [0-9.]* s, retrace [0-9]*' "$live/browser.log" | tail -1)"
retrace="${progress##* }"
if grep -a -q 'quob: error' "$live/browser.log"; then
  echo "web-test: live: the page reported errors:" >&2
  grep -a -o 'quob: error[^"]*' "$live/browser.log" | head -5 >&2
  failed=1
elif [ -z "$progress" ] || [ "$retrace" -le 60 ]; then
  echo "web-test: live: the page did not play (${progress:-nothing logged})" >&2
  tail -n 5 "$live/browser.log" >&2
  failed=1
else
  echo "web-test: live      intro playing in Chromium: $progress"
fi
exit "$failed"
