#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing UnitSetter need.
# Only what is missing is installed; the package lists are refreshed first.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libudev-dev libsqlite3-dev libpq-dev libarchive-dev
  postgresql
  umockdev libumockdev-dev
  srecord
  fonts-noto-cjk qt6-translations-l10n
  clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
  zsh
)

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
