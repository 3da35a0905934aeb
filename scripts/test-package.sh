#!/usr/bin/env bash
# Tests the Debian packages as a newcomer meets them: builds them twice, in two build trees
# (scripts/package.sh), and requires the same .debs byte for byte; checks them with lintian (no
# error, and no warning but that the first upload closes no bug), the manual pages with man (no
# warnings, every section a page needs, the version in the footer, nothing wider than 80
# columns), the desktop entries and the AppStream metadata with their validators; then, in a
# fresh minimal Debian 12 root made by mmdebstrap, installs both with apt-get, which must pull
# in every dependency, and runs the installed commands from an unrelated directory: quob-capture
# must give the same hashes and events as BUILD_DIR's own quob-capture and verify against the
# installed manifests.
# Usage: scripts/test-package.sh [build-dir]   (the tree to compare with; default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
PACKAGE_DIR="${PACKAGE_DIR:-build-package}"
SUITE=bookworm
MIRROR="${QUOB_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
SECURITY_MIRROR="${QUOB_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"

scripts/install-packages.sh test-package \
  lintian man-db appstream desktop-file-utils mmdebstrap uidmap
mapfile -t debs < <(scripts/package.sh "$PACKAGE_DIR" | grep '[.]deb$')
mapfile -t again < <(scripts/package.sh "$PACKAGE_DIR-again" | grep '[.]deb$')

work="$(mktemp -d "${TMPDIR:-/tmp}/quob-package-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "test-package: $*" >&2
  failed=1
}

# Two builds of one commit: the same packages, byte for byte.
if [ "${#debs[@]}" -ne 2 ] || [ "${#again[@]}" -ne 2 ]; then
  fail "expected two packages from each build, got ${debs[*]} and ${again[*]}"
fi
for i in "${!debs[@]}"; do
  echo "test-package: $(sha256sum "${debs[$i]}")" >&2
  echo "test-package: $(sha256sum "${again[$i]:-/dev/null}")" >&2
  cmp -s "${debs[$i]}" "${again[$i]:-/dev/null}" ||
    fail "$(basename "${debs[$i]}") differs between two builds"
done
for i in "${!debs[@]}"; do debs[$i]="$(realpath "${debs[$i]}")"; done

# lintian: the only warning left is that the first changelog entry closes no bug.
lintian --display-info "${debs[@]}" >"$work/lintian" 2>&1 || true
cat "$work/lintian" >&2
if grep -E '^[EW]: ' "$work/lintian" | grep -v ' initial-upload-closes-no-bugs ' >&2; then
  fail "lintian reports more than the first upload's closing no bug (above)"
fi

for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/tree"; done
version="$(dpkg-deb -f "${debs[0]}" Version)"
for page in "$work"/tree/usr/share/man/man*/*.gz; do
  name="$(basename "$page")"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man -l $name: $warnings"
  LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null >"$work/page"
  awk 'length($0) > 80 { print; bad = 1 } END { exit bad }' "$work/page" >&2 ||
    fail "$name has lines wider than 80 columns (above)"
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" "$work/page" || fail "$name has no $section section"
  done
  tail -n 1 "$work/page" | grep -q "^quob ${version%-*} " || fail "$name: no version in its footer"
done
for entry in "$work"/tree/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry") (above)"
done
for metainfo in "$work"/tree/usr/share/metainfo/*.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $(basename "$metainfo")"
done
# The notes as text, as infoview shows them: its text box's first line is the box's top edge.
notes="$work/tree/usr/share/doc/quob/NOTES.txt"
[ "$(head -c 3 "$notes" 2>/dev/null)" = "┌" ] || fail "NOTES.txt is missing or not the notes' text box"

# The fresh root runs as root, or in a user namespace for a user with subordinate ids.
if [ "$(id -u)" -eq 0 ]; then
  mode=root
elif grep -q "^$(id -un):" /etc/subuid 2>/dev/null && command -v newuidmap >/dev/null &&
  unshare --user --map-root-user true 2>/dev/null; then
  mode=unshare
else
  echo "test-package: the fresh-root install test needs root, or user namespaces and a range in" \
    "/etc/subuid for $(id -un); skipped" >&2
  exit "$failed"
fi

# The packages apt downloads are kept in the package tree between runs.
cache="$(realpath "$PACKAGE_DIR")/apt-archives"
mkdir -p "$cache" "$work/out"
names=()
copied=()
for deb in "${debs[@]}"; do
  cp "$deb" "$work/"
  names+=("./$(basename "$deb")")
  copied+=("$work/$(basename "$deb")")
done
# Inside the root: install the packages by their file names, as a user would, then run them from
# a directory of its own with no data in it. SDL's dummy drivers stand in for a display and a
# sound device.
cat >"$work/inside.sh" <<EOF
set -eu
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/games DEBIAN_FRONTEND=noninteractive
cd /tmp
apt-get install -y -q ${names[*]}
for package in quob quob-tools; do
  dpkg-query -W -f='\${Status}\n' "\$package" | grep -qx 'install ok installed'
done
for program in /usr/libexec/quob/intro /usr/libexec/quob/infoview /usr/bin/quob-capture \\
  /usr/bin/quob-watch; do
  if ldd "\$program" | grep 'not found'; then echo "\$program: missing libraries"; exit 1; fi
done
mkdir /tmp/anywhere
cd /tmp/anywhere
for command in quob quob-infoview quob-capture quob-watch; do command -v "\$command"; done
status=0
quob-capture intro --to 6000 --hashes /tmp/out/hashes --events /tmp/out/events || status=\$?
test "\$status" -eq 0
# The release verifies, and the commands answer without a display.
quob-capture intro --verify /usr/share/quob/manifests/intro.manifest
quob-capture infoview --verify /usr/share/quob/manifests/infoview-escape-600.manifest
quob --help >/dev/null
quob-infoview --version
# The window programs must still be running when stopped (timeout's 124), not fail to start.
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
status=0
QUOB_EVENT_LOG=/tmp/out/live-events timeout -s TERM 3 quob || status=\$?
test "\$status" -eq 124
status=0
timeout -s TERM 3 quob-infoview || status=\$?
test "\$status" -eq 124
status=0
timeout -s TERM 3 quob-watch || status=\$?
test "\$status" -eq 124
quob-capture --version
quob-watch --version
EOF
mmdebstrap --mode="$mode" --variant=apt --skip=essential/unlink \
  --setup-hook='mkdir -p "$1"/var/cache/apt/archives/' \
  --setup-hook="sync-in $cache /var/cache/apt/archives/" \
  --customize-hook="copy-in ${copied[*]} $work/inside.sh /tmp" \
  --customize-hook='mkdir "$1"/tmp/out' \
  --customize-hook='chroot "$1" sh /tmp/inside.sh' \
  --customize-hook="sync-out /var/cache/apt/archives $cache" \
  --customize-hook="sync-out /tmp/out $work/out" \
  "$SUITE" /dev/null \
  "deb $MIRROR $SUITE main" "deb $MIRROR $SUITE-updates main" \
  "deb $SECURITY_MIRROR $SUITE-security main" ||
  fail "installing or running the package in a fresh $SUITE root failed (above)"

if [ -s "$work/out/hashes" ]; then
  status=0
  "$BUILD_DIR/quob-capture" intro --dir "$BUILD_DIR/data" --to 6000 \
    --hashes "$work/hashes" --events "$work/events" >/dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$BUILD_DIR/quob-capture exited with $status"
  cmp "$work/hashes" "$work/out/hashes" || fail "the installed quob-capture's hashes differ"
  cmp "$work/events" "$work/out/events" || fail "the installed quob-capture's events differ"
  for name in quob.1 quob.2; do
    grep -qE "^[0-9]+ FileOpen $name ok$" "$work/out/events" ||
      fail "the installed quob-capture did not open $name"
  done
  grep -qx "0 FileOpen quob.1 ok" "$work/out/live-events" 2>/dev/null ||
    fail "the installed quob did not open its music"
fi
if [ "$failed" = 0 ]; then echo "test-package: passed" >&2; fi
exit "$failed"
