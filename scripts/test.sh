#!/usr/bin/env bash
# Installs what is missing, builds UnitSetter three times (the default build,
# the AddressSanitizer + UndefinedBehaviorSanitizer build and the
# ThreadSanitizer build) and runs every test in each; then builds the Debian
# package from a Release build and checks it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh tests

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

for preset in default asan tsan; do
  echo "== ${preset} build"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "${jobs}"
  echo "== ${preset} tests"
  ctest --preset "${preset}" -j "${jobs}"
done

echo "== package"
bash scripts/check-package.sh
