#!/usr/bin/env bash
# Installs what building and running UnitSetter needs, builds the programs
# and starts the dialog. Options are passed to the program: --simulate starts
# it with a simulated unit, --bus DIR points it at a virtual bus served
# elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh programs

# A fresh tree is configured for the programs alone; one that the test
# command configured keeps its tests, of which only the programs are built.
if [ ! -f build/default/CMakeCache.txt ]; then
  cmake --preset programs >/dev/null
fi
cmake --build --preset programs -j "$(nproc)"
exec build/default/src/app/unitsetter "$@"
