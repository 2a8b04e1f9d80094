#!/usr/bin/env bash
# Installs the Debian 12 packages that UnitSetter needs, only those missing
# (the package lists are refreshed first). Which set:
#   programs  building and running the programs (scripts/run.sh): a
#             technician's laptop gets no database server, no second
#             compiler and no test libraries
#   tests     the programs' set and what the tests, the benchmarks, the fuzz
#             targets and the package check need (scripts/test.sh); the
#             default
set -euo pipefail

programs=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libudev-dev libsqlite3-dev libpq-dev libarchive-dev libqrencode-dev
  fonts-noto-cjk qt6-translations-l10n
)
tests=(
  "${programs[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql
  umockdev libumockdev-dev
  srecord
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool
  # the station's labels read back, and its window read as a screen reader does
  poppler-utils zbar-tools dbus-daemon at-spi2-core
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
  zsh
)

case "${1:-tests}" in
  programs) packages=("${programs[@]}") ;;
  tests) packages=("${tests[@]}") ;;
  *)
    echo "usage: $0 [programs | tests]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
