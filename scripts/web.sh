#!/usr/bin/env bash
# Builds the web page into build-web/site/: index.html, page.js, page.css, quob.js, quob.wasm,
# quob.1, quob.2 and LICENSES.txt, for any static file server, e.g.
#   python3 -m http.server -d build-web/site
# Installs what is missing, builds the native tree first (it generates the character set and
# the data files), and libxmp for WebAssembly from Debian's source package of the very version
# the native build uses, so that both mixers are the same code. The libxmp build is kept in
# build-web/ and reused.
#
#   BUILD_DIR  native build tree (default build)
#   WEB_DIR    where the web build goes (default build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${BUILD_DIR:-build}"
WEB_DIR="${WEB_DIR:-build-web}"
JOBS="${JOBS:-$(nproc)}"

scripts/setup.sh "$BUILD_DIR"
scripts/install-packages.sh web emscripten dpkg-dev python3
mkdir -p "$WEB_DIR"
WEB_DIR="$(realpath "$WEB_DIR")"
NATIVE="$(realpath "$BUILD_DIR")"
# emcc's JavaScript tools take Debian's own node modules, whichever node is first on PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# --- libxmp for WebAssembly -------------------------------------------------------------------
read -r XMP_SOURCE XMP_VERSION < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libxmp-dev)
XMP_DIR="$WEB_DIR/libxmp-$XMP_VERSION"
if [ ! -f "$XMP_DIR/lib/libxmp.a" ]; then
  # An apt configuration of our own: the source entries for the repositories the machine
  # already uses, one for each archive and suite with its key (scripts/apt-source-entries.py),
  # with lists and downloads in the build tree; the system's is left untouched.
  APT_DIR="$WEB_DIR/apt"
  rm -rf "$APT_DIR"
  mkdir -p "$APT_DIR/sources" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  sources=()
  [ -f /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
  # In apt's own order: the files beside sources.list by their names.
  for f in /etc/apt/sources.list.d/*; do
    case "$f" in *.list | *.sources) [ -f "$f" ] && sources+=("$f") ;; esac
  done
  python3 scripts/apt-source-entries.py "${sources[@]}" >"$APT_DIR/sources/web.sources"
  APT_OPTS=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT_DIR/sources"
    -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
    -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
  echo "web: fetching the source of $XMP_SOURCE $XMP_VERSION" >&2
  apt-get "${APT_OPTS[@]}" -qq update
  SRC="$WEB_DIR/libxmp-src"
  rm -rf "$SRC" "$XMP_DIR"
  mkdir -p "$SRC"
  (cd "$SRC" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$XMP_SOURCE=$XMP_VERSION" >/dev/null)
  dsc="$(ls "$SRC"/*.dsc)"
  dpkg-source --no-check -x "$dsc" "$XMP_DIR" >/dev/null
  echo "web: building libxmp $XMP_VERSION for WebAssembly" >&2
  (cd "$XMP_DIR" &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
      >configure.log 2>&1 &&
    emmake make -j"$JOBS" >make.log 2>&1) || {
    tail -n 30 "$XMP_DIR"/configure.log "$XMP_DIR"/make.log >&2 2>/dev/null || true
    echo "web: the libxmp build failed" >&2
    exit 1
  }
  rm -rf "$SRC" "$APT_DIR"
fi

# --- The programs and the web host --------------------------------------------------------------
emcmake cmake -S . -B "$WEB_DIR/wasm" -DCMAKE_BUILD_TYPE=Release \
  -DQUOB_NATIVE_BUILD_DIR="$NATIVE" -DQUOB_WASM_XMP_DIR="$XMP_DIR" >/dev/null
cmake --build "$WEB_DIR/wasm" -j"$JOBS"

SITE="$WEB_DIR/site"
rm -rf "$SITE.new"
mkdir -p "$SITE.new"
cp "$WEB_DIR/wasm/quob.js" "$WEB_DIR/wasm/quob.wasm" "$SITE.new/"
cp host/web/index.html host/web/page.js host/web/page.css "$SITE.new/"
cp "$NATIVE/data/quob.1" "$NATIVE/data/quob.2" "$SITE.new/"
# The licences of every copy: quob's with the console font's notice, and those of what the
# page's WebAssembly is built with.
EMSCRIPTEN_VERSION="$(dpkg-query -W -f='${Version}' emscripten)"
{
  cat LICENSE
  printf '\n%s\n\n' "--------------------------------------------------------------------------------"
  printf '%s\n' "quob.js and quob.wasm hold libxmp $XMP_VERSION, built from Debian's source package" \
    "$XMP_SOURCE $XMP_VERSION (apt-get source $XMP_SOURCE=$XMP_VERSION), under the terms of its" \
    "copyright file:" ""
  cat "$XMP_DIR/debian/copyright"
  printf '\n%s\n\n' "--------------------------------------------------------------------------------"
  printf '%s\n' "They hold as well the runtime of Debian's emscripten $EMSCRIPTEN_VERSION (its JavaScript" \
    "support, musl libc, libc++, libc++abi and compiler-rt), under the MIT licence and the" \
    "University of Illinois/NCSA Open Source Licence as that package's copyright file gives them."
} >"$SITE.new/LICENSES.txt"
rm -rf "$SITE"
mv "$SITE.new" "$SITE"
echo "web: the page is in $SITE (serve it with: python3 -m http.server -d ${SITE#"$ROOT"/})" >&2
