#!/usr/bin/env bash
# Installs what is needed, builds, and starts the fitting program.
# "./run.sh noah" starts the fitting module instead, inside the stand-in host,
# for the demo client (an audiogram, no fitting record yet).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# The build tree's registry hives, unless the caller names others.
export QEL_REGISTRY_DIR="${QEL_REGISTRY_DIR:-$PWD/build/registry}"
# On the simulated drivers both sides hold a demo processor. Its copy lives in the
# user's data folder and the simulated driver saves it there after every burn, so a
# burned fitting is still in the processor at the next start; the shipped files
# are never written.
if [[ "${QEL_SIMULATED_DRIVERS:-1}" != 0 ]]; then
  demo="${XDG_DATA_HOME:-$HOME/.local/share}/Veltaro Fitting Data/demo"
  mkdir -p "$demo"
  for side in left right; do
    [[ -f "$demo/$side.proc" ]] || cp "data/demo/$side.proc" "$demo/$side.proc"
  done
  export QEL_SIMULATED_LEFT="${QEL_SIMULATED_LEFT:-$demo/left.proc}"
  export QEL_SIMULATED_LEFT_SAVE="${QEL_SIMULATED_LEFT_SAVE:-$QEL_SIMULATED_LEFT}"
  export QEL_SIMULATED_RIGHT="${QEL_SIMULATED_RIGHT:-$demo/right.proc}"
  export QEL_SIMULATED_RIGHT_SAVE="${QEL_SIMULATED_RIGHT_SAVE:-$QEL_SIMULATED_RIGHT}"
fi
program=(build/bin/fitstation)
if [[ "${1:-}" == noah ]]; then
  shift
  program=(build/bin/noah-standin --open 196-196 data/demo/noah-client.json)
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a "${program[@]}" "$@"
fi
exec "${program[@]}" "$@"
