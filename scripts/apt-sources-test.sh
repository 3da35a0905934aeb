#!/usr/bin/env bash
# The source entries scripts/web.sh derives for its own apt configuration, from a machine's apt
# files that apt itself accepts: one archive listed twice, in sources.list without a key and in
# a deb822 file with Signed-By, beside a one-line entry with its key as an option and a disabled
# stanza. apt must read the derived entries without a conflict, each archive and suite once with
# its key and every component; apt-get --print-uris names what an update would fetch and
# fetches nothing, so no network is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh apt-sources-test python3

SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$SCRATCH/etc" "$SCRATCH/sources" "$SCRATCH/lists/partial" "$SCRATCH/cache/archives/partial"
cat >"$SCRATCH/etc/sources.list" <<'EOF'
# The installer's line, kept beside the deb822 file below.
deb http://deb.example.org/debian bookworm main contrib
deb [arch=amd64 signed-by=/usr/share/keyrings/other.gpg] http://other.example.org/apt stable main
EOF
cat >"$SCRATCH/etc/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.example.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://off.example.org/debian
Suites: bookworm
Components: main
Enabled: no
EOF

failed=0
APT_OPTS=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$SCRATCH/sources"
  -o "Dir::State::Lists=$SCRATCH/lists" -o "Dir::Cache=$SCRATCH/cache" -o "Debug::NoLocking=1"
  -o "APT::Sandbox::User=$(id -un)")
# apt reads sources.list first, and the files beside it in the order of their names.
python3 scripts/apt-source-entries.py "$SCRATCH/etc/sources.list" "$SCRATCH/etc/debian.sources" \
  >"$SCRATCH/sources/quob.sources"
if ! apt-get "${APT_OPTS[@]}" --print-uris update >"$SCRATCH/uris" 2>"$SCRATCH/err"; then
  echo "apt-sources-test: apt refuses the derived entries:" >&2
  cat "$SCRATCH/err" "$SCRATCH/sources/quob.sources" >&2
  failed=1
fi
expected="http://deb.example.org/debian/dists/bookworm-updates/main/source/Sources.xz
http://deb.example.org/debian/dists/bookworm/contrib/source/Sources.xz
http://deb.example.org/debian/dists/bookworm/main/source/Sources.xz
http://other.example.org/apt/dists/stable/main/source/Sources.xz"
got="$(sed -n "s/^'\([^']*Sources[^']*\)'.*/\1/p" "$SCRATCH/uris" | sort)"
if [ "$got" != "$expected" ]; then
  echo "apt-sources-test: the derived entries fetch other sources than expected:" >&2
  echo "$got" >&2
  failed=1
fi
# Each archive's key, where one of its entries gives it.
keys="$(grep -c '^Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg$' "$SCRATCH/sources/quob.sources" || true)"
other="$(grep -c '^Signed-By: /usr/share/keyrings/other.gpg$' "$SCRATCH/sources/quob.sources" || true)"
if [ "$keys" -ne 2 ] || [ "$other" -ne 1 ]; then
  echo "apt-sources-test: the keys are not kept:" >&2
  cat "$SCRATCH/sources/quob.sources" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "apt-sources-test: one entry per archive and suite, keys kept, read by apt"
exit "$failed"
