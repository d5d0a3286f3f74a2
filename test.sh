#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the whole suite, then
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and again under
# ThreadSanitizer. Each tree builds through ccache; each stage says how long it took.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=$(nproc)
# Windows of the fitting program are tested without a display.
export QT_QPA_PLATFORM=offscreen
export CCACHE_BASEDIR="$PWD"
started=$SECONDS
stage() {
  local name=$1 t0=$SECONDS
  shift
  "$@"
  printf '== %-44s %4ds\n' "$name" $((SECONDS - t0))
}
suite() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  env "$@" ctest --preset "$preset" -j "$jobs"
}
stage "plain build and tests" suite default
stage "layering (includes, link loops)" tools/check_layering.py . build
# The build options: a tree without tests and benchmarks configures.
configure_without_tests() {
  cmake -S . -B build-notests -G Ninja -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCHMARKS=OFF >/dev/null
}
stage "configure without tests" configure_without_tests
stage "AddressSanitizer and UndefinedBehaviorSanitizer" suite sanitize \
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
stage "ThreadSanitizer" suite thread TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$PWD/tools/tsan.supp"
printf '== %-44s %4ds\n' "total" $((SECONDS - started))
if command -v ccache >/dev/null; then ccache --show-stats 2>/dev/null | grep -iE 'hit|miss' | head -4 || true; fi
