#!/usr/bin/env bash
# Installs what is needed, builds, and starts the fitting program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# The build tree's registry hives, unless the caller names others.
export QEL_REGISTRY_DIR="${QEL_REGISTRY_DIR:-$PWD/build/registry}"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a build/bin/fitstation "$@"
fi
exec build/bin/fitstation "$@"
