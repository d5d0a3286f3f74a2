#!/usr/bin/env bash
# Installs what is needed, builds, and starts the fitting program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [[ -x build/bin/fitstation ]]; then
  exec build/bin/fitstation "$@"
fi
echo "Built the device toolkit, the sound capture program (build/bin/scopeview), the fitting program's libraries and its data folder (build/bin/DataC17) into build/bin. The fitting program (fitstation) is not part of this build yet."
