#!/usr/bin/env bash
# Sets everything up (packages, build) and runs every test through CTest, with gcc and again
# with clang (build-clang); checks the apt source entries of the web build
# (scripts/apt-sources-test.sh) and compares the web page in a headless browser with the native
# build (scripts/web-test.sh); then the whole suite again in an AddressSanitizer +
# UndefinedBehaviorSanitizer build (build-asan), and the tests labelled tsan in a
# ThreadSanitizer build (build-tsan). A failing test or any sanitizer report fails the script.
# Before the sanitizer builds, the Debian package is built and tested (scripts/test-package.sh).
# QUOB_SANITIZERS=0 leaves out the sanitizer builds, QUOB_PACKAGE=0 the package.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="$(nproc)"
scripts/setup.sh "$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS"

# The same suite built by Debian's clang, so that the code keeps building with both compilers
# (the WebAssembly build's compiler is the same clang).
scripts/install-packages.sh test clang
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
if ! grep -q 'CMAKE_CXX_COMPILER_ID "Clang"' build-clang/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  echo "test: build-clang is not configured with clang" >&2
  exit 1
fi
cmake --build build-clang -j"$JOBS"
ctest --test-dir build-clang --output-on-failure -j"$JOBS"

# The apt source entries the web build derives from the machine's, read by apt offline; then
# the web page, built to WebAssembly and run in a headless browser, retrace for retrace and its
# music against this native build.
scripts/apt-sources-test.sh
BUILD_DIR="$BUILD_DIR" scripts/web-test.sh

# Each fuzz target for a short bounded time (QUOB_FUZZ_SECONDS per target, 0 skips); a crash
# fails the script.
if [ "${QUOB_FUZZ_SECONDS:-30}" != 0 ]; then scripts/fuzz.sh all "${QUOB_FUZZ_SECONDS:-30}"; fi

# The Debian package: lintian, the manual pages, the desktop entries and metadata, and an install
# into a fresh Debian 12 root (QUOB_PACKAGE=0 skips it).
if [ "${QUOB_PACKAGE:-1}" != 0 ]; then scripts/test-package.sh "$BUILD_DIR"; fi

if [ "${QUOB_SANITIZERS:-1}" = 0 ]; then exit 0; fi

# Configures and builds DIR with SANITIZERS, then runs ctest there with the remaining arguments.
# Every report halts its process, and is also written to DIR/sanitizer-reports: a report in a
# child process (quob-capture under a test) fails the script even where the test only looked
# for some non-zero exit code.
sanitized_ctest() {
  local dir="$1" sanitizers="$2"
  shift 2
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOB_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  local reports
  reports="$(realpath "$dir")/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  local count
  count="$(ctest --test-dir "$dir" -N "$@" | sed -n 's/^Total Tests: //p')"
  if [ "${count:-0}" -eq 0 ]; then
    echo "test: no tests in $dir match ${*:-all}; nothing to run there" >&2
    return 0
  fi
  local common="halt_on_error=1:log_path=$reports/report"
  local status=0
  ASAN_OPTIONS="$common:detect_leaks=${DETECT_LEAKS:-1}:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt" \
  UBSAN_OPTIONS="$common:print_stacktrace=1" \
  TSAN_OPTIONS="$common:second_deadlock_stack=1" \
    ctest --test-dir "$dir" --output-on-failure -j"$JOBS" "$@" || status=$?
  # A log holding only the list of suppressions used is no report.
  if grep -l -E 'ERROR: |WARNING: ThreadSanitizer|runtime error: ' "$reports"/report* >/dev/null 2>&1; then
    cat "$reports"/report* >&2
    echo "test: sanitizer reports in $dir (above)" >&2
    status=1
  fi
  # Beside AddressSanitizer, UndefinedBehaviorSanitizer ignores log_path and writes to standard
  # error: look for its reports in the output of every test, passed or not.
  if grep -E -n ': runtime error: |ERROR: (Address|Leak)Sanitizer|WARNING: ThreadSanitizer' \
       "$dir/Testing/Temporary/LastTest.log" >&2; then
    echo "test: sanitizer reports in the test output of $dir (above)" >&2
    status=1
  fi
  return "$status"
}

failed=0
sanitized_ctest build-asan address,undefined -E '^(LiveHostTest|WatchTest)[.]' || failed=1
# The live window (intro's and quob-watch's) pulls in the X and GL libraries through SDL, which
# leak at unload where no stack can name them, and slow unwinding inside their JIT deadlocks.
# Those runs are checked for memory errors without the leak check; the same program code is
# leak-checked above.
DETECT_LEAKS=0 sanitized_ctest build-asan address,undefined -R '^(LiveHostTest|WatchTest)[.]' ||
  failed=1
# Only the threaded tests carry the tsan label (see tests/CMakeLists.txt).
sanitized_ctest build-tsan thread -L tsan || failed=1
exit "$failed"
