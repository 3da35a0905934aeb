#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and
# fuzzes each for a given time. Any crash, sanitizer report, leak or broken check fails the
# script; the input that caused it is left in BUILD/fuzz/TARGET/crashes/ (turn it into a test).
#
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]   (default: all, 60 seconds per target)
# Targets: module_load (PlayerLoad on arbitrary bytes), picture_read (quob.2 read by the third
# effect). FUZZ_BUILD_DIR picks the build directory (default build-fuzz); the grown corpus in
# BUILD/fuzz/TARGET/corpus is kept between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET="${1:-all}"
SECONDS_PER_TARGET="${2:-60}"
BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"
ALL_TARGETS=(module_load picture_read)

case "$TARGET" in
  all) targets=("${ALL_TARGETS[@]}") ;;
  module_load | picture_read) targets=("$TARGET") ;;
  *)
    echo "fuzz: unknown target '$TARGET' (${ALL_TARGETS[*]} or all)" >&2
    exit 2
    ;;
esac
if ! [[ "$SECONDS_PER_TARGET" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: SECONDS must be a positive whole number, not '$SECONDS_PER_TARGET'" >&2
  exit 2
fi

# libFuzzer comes with Debian's clang runtime package.
scripts/install-packages.sh fuzz clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUOB_FUZZ=ON -DQUOB_SANITIZE=address,undefined -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]/%/_fuzz}"

work="$(realpath "$BUILD")/fuzz"
# The targets write their input files under TMPDIR; a crashed run can't clean up after itself.
export TMPDIR="$work/tmp"
failed=()
for t in "${targets[@]}"; do
  case "$t" in
    module_load) shipped="$BUILD/data/quob.1" max_len=131072 ;;
    picture_read) shipped="$BUILD/data/quob.2" max_len=20000 ;;
  esac
  corpus="$work/$t/corpus"
  crashes="$work/$t/crashes"
  mkdir -p "$corpus" "$crashes" "$work/$t/shipped"
  rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
  cp "$shipped" "$work/$t/shipped/"
  log="$work/$t/last-run.log"
  echo "fuzz: $t for ${SECONDS_PER_TARGET}s (log: $log)" >&2
  status=0
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$BUILD/${t}_fuzz" -max_total_time="$SECONDS_PER_TARGET" -max_len="$max_len" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "fuzz/corpus/$t" "$work/$t/shipped" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz: $t FAILED (exit $status); inputs in $crashes" >&2
    failed+=("$t")
  else
    echo "fuzz: $t clean: ${runs:-?} runs in ${SECONDS_PER_TARGET}s, corpus $(ls "$corpus" | wc -l) inputs" >&2
  fi
done
rm -rf "$TMPDIR"
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
