#!/usr/bin/env bash
# Builds the web page into build-web/site/: index.html, embed.html, page.js, page.css, sw.js,
# quob.js, quob.wasm, quob.1, quob.2 and LICENSES.txt, for any static file server, and quob.html,
# the whole page in one file that plays from file://. Serve it e.g. with
#   python3 -m http.server -d build-web/site
# Installs what is missing, builds the native tree first (it generates the character set and
# the data files), and libxmp and libdeflate for WebAssembly from Debian's source packages of the
# very versions the native build uses, so that both mixers and both PNG encoders are the same
# code. Those builds are kept in build-web/ and reused.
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

# --- libxmp and libdeflate for WebAssembly ----------------------------------------------------
# fetch_source DEV_PACKAGE DIR: unpacks into DIR the Debian source of the very version of
# DEV_PACKAGE installed here, through an apt configuration of our own: the source entries for the
# repositories the machine already uses, one for each archive and suite with its key
# (scripts/apt-source-entries.py), with lists and downloads in the build tree; the system's is
# left untouched.
APT_DIR="$WEB_DIR/apt"
APT_OPTS=()
fetch_source() {
  local dev="$1" dir="$2" source version
  read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$dev")
  if [ ${#APT_OPTS[@]} -eq 0 ]; then
    rm -rf "$APT_DIR"
    mkdir -p "$APT_DIR/sources" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
    local sources=() f
    [ -f /etc/apt/sources.list ] && sources+=(/etc/apt/sources.list)
    # In apt's own order: the files beside sources.list by their names.
    for f in /etc/apt/sources.list.d/*; do
      case "$f" in *.list | *.sources) [ -f "$f" ] && sources+=("$f") ;; esac
    done
    python3 scripts/apt-source-entries.py "${sources[@]}" >"$APT_DIR/sources/web.sources"
    APT_OPTS=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$APT_DIR/sources"
      -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
      -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
    apt-get "${APT_OPTS[@]}" -qq update
  fi
  echo "web: fetching the source of $source $version" >&2
  local src="$WEB_DIR/$source-src"
  rm -rf "$src" "$dir"
  mkdir -p "$src"
  (cd "$src" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$source=$version" >/dev/null)
  dpkg-source --no-check -x "$(ls "$src"/*.dsc)" "$dir" >/dev/null
  rm -rf "$src"
}

# build_failed DIR WHAT: the tail of DIR's logs, and the end.
build_failed() {
  tail -n 30 "$1"/configure.log "$1"/make.log >&2 2>/dev/null || true
  echo "web: the $2 build failed" >&2
  exit 1
}

XMP_VERSION="$(dpkg-query -W -f='${source:Version}' libxmp-dev)"
XMP_DIR="$WEB_DIR/libxmp-$XMP_VERSION"
if [ ! -f "$XMP_DIR/lib/libxmp.a" ]; then
  fetch_source libxmp-dev "$XMP_DIR"
  echo "web: building libxmp $XMP_VERSION for WebAssembly" >&2
  (cd "$XMP_DIR" &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --disable-shared --enable-static \
      >configure.log 2>&1 &&
    emmake make -j"$JOBS" >make.log 2>&1) || build_failed "$XMP_DIR" libxmp
fi

# The screenshot's PNG is the capture's own encoder, so the same compressor at the same level.
DEFLATE_VERSION="$(dpkg-query -W -f='${source:Version}' libdeflate-dev)"
DEFLATE_DIR="$WEB_DIR/libdeflate-$DEFLATE_VERSION"
if [ ! -f "$DEFLATE_DIR/lib/libdeflate.a" ]; then
  fetch_source libdeflate-dev "$DEFLATE_DIR"
  echo "web: building libdeflate $DEFLATE_VERSION for WebAssembly" >&2
  (cd "$DEFLATE_DIR" &&
    emmake make -j"$JOBS" CC=emcc AR=emar libdeflate.a >make.log 2>&1 &&
    mkdir -p lib include && cp libdeflate.a lib/ && cp libdeflate.h include/) ||
    build_failed "$DEFLATE_DIR" libdeflate
fi
rm -rf "$APT_DIR"

# --- The programs and the web host --------------------------------------------------------------
emcmake cmake -S . -B "$WEB_DIR/wasm" -DCMAKE_BUILD_TYPE=Release \
  -DQUOB_NATIVE_BUILD_DIR="$NATIVE" -DQUOB_WASM_XMP_DIR="$XMP_DIR" \
  -DQUOB_WASM_DEFLATE_DIR="$DEFLATE_DIR" >/dev/null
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
  for lib in "libxmp $XMP_VERSION $XMP_DIR" "libdeflate $DEFLATE_VERSION $DEFLATE_DIR"; do
    read -r name version dir <<<"$lib"
    printf '\n%s\n\n' "--------------------------------------------------------------------------------"
    printf '%s\n' "quob.js and quob.wasm hold $name $version, built from Debian's source package" \
      "$name $version (apt-get source $name=$version), under the terms of its copyright file:" ""
    cat "$dir/debian/copyright"
  done
  printf '\n%s\n\n' "--------------------------------------------------------------------------------"
  printf '%s\n' "They hold as well the runtime of Debian's emscripten $EMSCRIPTEN_VERSION (its JavaScript" \
    "support, musl libc, libc++, libc++abi and compiler-rt), under the MIT licence and the" \
    "University of Illinois/NCSA Open Source Licence as that package's copyright file gives them."
} >"$SITE.new/LICENSES.txt"
# embed.html: the same page, the picture and the bar only, for other sites' frames.
sed 's/^<body>$/<body class="embed">/' host/web/index.html >"$SITE.new/embed.html"
grep -q '<body class="embed">' "$SITE.new/embed.html" || { echo "web: no body in index.html" >&2; exit 1; }
# The service worker's cache is named after the build: a hash of every file it keeps.
build="$(cd "$SITE.new" && cat index.html embed.html page.js page.css quob.js quob.wasm quob.1 quob.2 |
  sha256sum | cut -c1-16)"
sed "s/@QUOB_BUILD@/$build/" host/web/sw.js >"$SITE.new/sw.js"
# quob.html: one file with the page, the build and the data inlined, that plays from file://.
python3 - "$SITE.new" <<'PY'
import base64, ctypes, gzip, pathlib, sys, urllib.parse
site = pathlib.Path(sys.argv[1])
page = (site / "index.html").read_text()
# The binary files gzipped before base64, which would leave gzip little to find in them; the page
# unpacks them with the browser's own DecompressionStream. libdeflate's slowest level (the capture's
# own library) packs them 7 % smaller than gzip -9, which keeps the file under its 400 KB.
deflate = ctypes.CDLL("libdeflate.so.0")
deflate.libdeflate_alloc_compressor.restype = ctypes.c_void_p
deflate.libdeflate_alloc_compressor.argtypes = [ctypes.c_int]
deflate.libdeflate_gzip_compress.restype = ctypes.c_size_t
deflate.libdeflate_gzip_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.c_char_p, ctypes.c_size_t]
compressor = deflate.libdeflate_alloc_compressor(12)
def packed(name):
    data = (site / name).read_bytes()
    out = ctypes.create_string_buffer(len(data) + 4096)
    size = deflate.libdeflate_gzip_compress(compressor, data, len(data), out, len(out))
    if not compressor or not size or gzip.decompress(out.raw[:size]) != data:
        sys.exit("web: libdeflate could not pack " + name)
    return base64.b64encode(out.raw[:size]).decode()
def script(text):
    # Nothing in a script may end the element early.
    return "<script>\n" + text.replace("</script", "<\\/script") + "\n</script>"
data = ",\n".join('"%s": "%s"' % (name, packed(name)) for name in ("quob.wasm", "quob.1", "quob.2"))
parts = {
    '<link rel="stylesheet" href="page.css">': "<style>\n" + (site / "page.css").read_text() + "</style>",
    '<script src="quob.js"></script>': script("window.quobEmbedded = {\n" + data + "\n};") + "\n" +
        script((site / "quob.js").read_text()),
    '<script src="page.js"></script>': script((site / "page.js").read_text()),
    # A single file has no LICENSES.txt beside it: the link saves the licences it carries.
    '<a href="LICENSES.txt">': '<a download="LICENSES.txt" href="data:text/plain;charset=utf-8,' +
        urllib.parse.quote((site / "LICENSES.txt").read_text()) + '">',
}
for old, new in parts.items():
    if old not in page:
        sys.exit("web: index.html has no " + old)
    page = page.replace(old, new)
(site / "quob.html").write_text(page)
PY
rm -rf "$SITE"
mv "$SITE.new" "$SITE"
echo "web: the page is in $SITE (serve it with: python3 -m http.server -d ${SITE#"$ROOT"/})" >&2
