#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the whole suite, each
# test program whole in one process, every benchmark once, a Makefiles build
# of the fuzz targets, then the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded areas under ThreadSanitizer.
# Each tree builds through ccache; each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=$(nproc)
# Windows of the fitting program are tested without a display.
export QT_QPA_PLATFORM=offscreen
export CCACHE_BASEDIR="$PWD"
started=$SECONDS
failed=()
# A stage that fails is named at the end; the later stages still run, so one
# run shows every failure. (Inside a stage errexit is off: chain with &&.)
stage() {
  local name=$1 t0=$SECONDS result=ok
  shift
  "$@" || { result=FAILED; failed+=("$name"); }
  printf '== %-48s %4ds %s\n' "$name" $((SECONDS - t0)) "$result"
}
# suite PRESET [VAR=value...]: builds the preset's tree and runs its tests one
# case a process; the whole-program runs have a stage of their own.
suite() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    env "$@" ctest --preset "$preset" -j "$jobs" -LE whole
}
stage "plain build and tests" suite default
stage "test programs run whole" ctest --preset default -j "$jobs" -L whole
stage "benchmarks, once each" tools/bench.sh --brief build
stage "layering (includes, link loops)" tools/check_layering.py . build
# The build options: a tree without tests and benchmarks configures.
configure_without_tests() {
  cmake -S . -B build-notests -G Ninja -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCHMARKS=OFF >/dev/null
}
stage "configure without tests" configure_without_tests
# CMake's default generator makes no output folders for custom commands: the
# fuzz targets are the tree's own compile commands.
makefiles_fuzzers() {
  cmake -S . -B build-make -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
    cmake --build build-make -j "$jobs" --target veltaro3_pal_fuzz hx850_pal_fuzz hx420_pal_fuzz noah_records_fuzz
}
stage "fuzz targets with Unix Makefiles" makefiles_fuzzers
stage "AddressSanitizer and UndefinedBehaviorSanitizer" suite sanitize \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
# Only the areas that run code on more than one thread (see CMakeLists.txt,
# QEL_THREADED_AREAS): elsewhere there is nothing for it to find.
stage "ThreadSanitizer (threaded areas)" suite thread \
  TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
printf '== %-48s %4ds\n' "total" $((SECONDS - started))
if command -v ccache >/dev/null; then ccache --show-stats 2>/dev/null | grep -iE 'hit|miss' | head -4 || true; fi
if ((${#failed[@]})); then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
