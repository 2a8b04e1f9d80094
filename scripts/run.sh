#!/usr/bin/env bash
# Installs what is missing, builds UnitSetter and starts it.
# Options are passed to the program: --simulate starts it with a simulated
# unit, --bus DIR points it at a virtual bus served elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec build/default/src/app/unitsetter "$@"
