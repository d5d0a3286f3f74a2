#!/usr/bin/env bash
# Installs the build into a fresh prefix, registers the installed servers into
# a fresh registry with the installed registration tool, and checks that the
# core and a programmer come from the prefix and that no installed file names
# the build folder.
#   install_test.sh BUILD_DIR CLIENT
set -euo pipefail
build=$1
client=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export QEL_REGISTRY_DIR=$work/registry
unset QEL_SIMULATED_DRIVERS
mkdir -p "$QEL_REGISTRY_DIR"
"$prefix/bin/regsvr" -s --set-toolkit-folder "$prefix/lib"
"$prefix/bin/regsvr" -s "$prefix"/lib/*.so
"$prefix/bin/qel_simulated_drivers" on
if grep -rlF "$(cd "$build" && pwd -P)" "$prefix"; then
  echo "install_test: the files above name the build folder" >&2
  exit 1
fi
if grep -rlF "$build" "$prefix"; then
  echo "install_test: the files above name the build folder" >&2
  exit 1
fi
LD_LIBRARY_PATH="$prefix/lib" "$client" "$prefix"
