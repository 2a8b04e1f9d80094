#!/usr/bin/env bash
# Builds the Debian package from the Release build of the default preset and
# checks it as a technician's machine would see it: lintian, the desktop
# entry and the AppStream metainfo; then installs it with apt, runs the
# installed programs against the unit simulator of the build tree, and
# removes it again. Needs root or sudo for apt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh tests

app_id=org.unitsetter.UnitSetter
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "== release build (the default preset)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

echo "== package"
rm -f build/default/unitsetter_*.deb
(cd build/default && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/default/unitsetter_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "built ${deb}"

work=$(mktemp -d)
sim_pid=""
installed=0
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; fi
  if [ "$installed" = 1 ]; then
    "${sudo_cmd[@]}" apt-get purge -y -q unitsetter >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

echo "== contents"
dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/bin/unitsetter usr/bin/unitsetter-cli usr/bin/unitsetter-station lib/udev/rules.d/70-unitsetter.rules \
         usr/share/applications/$app_id.desktop usr/share/metainfo/$app_id.metainfo.xml \
         usr/share/applications/$app_id.Station.desktop usr/share/metainfo/$app_id.Station.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$app_id.svg \
         usr/share/man/man1/unitsetter.1.gz usr/share/man/man1/unitsetter-cli.1.gz \
         usr/share/man/man1/unitsetter-station.1.gz \
         usr/share/bash-completion/completions/unitsetter-cli \
         usr/share/zsh/vendor-completions/_unitsetter-cli \
         usr/share/doc/unitsetter/copyright usr/share/doc/unitsetter/changelog.gz; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" ] || fail "no ${size}x${size} icon"
done
[ ! -e "$root/usr/bin/unitsim" ] || fail "the simulator does not belong in the package"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "Depends was not computed from the binaries"
dpkg-deb -f "$deb" Recommends | grep -qw qt6-translations-l10n || fail "the package does not recommend Qt's translations"

echo "== validators"
for id in $app_id $app_id.Station; do
  desktop-file-validate "$root/usr/share/applications/$id.desktop"
  appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
done
lintian --fail-on error --tag-display-limit 0 "$deb"

echo "== installed"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --reinstall "$deb" >/dev/null
installed=1
[ "$(command -v unitsetter-cli)" = /usr/bin/unitsetter-cli ] || fail "unitsetter-cli is not /usr/bin/unitsetter-cli"
/usr/bin/unitsetter-cli --help | grep -q '^usage: unitsetter-cli' || fail "unitsetter-cli --help"
[ "$(/usr/bin/unitsetter-cli --version)" = "unitsetter-cli $version" ] || fail "unitsetter-cli --version"
[ "$(/usr/bin/unitsetter --version)" = "unitsetter $version" ] || fail "unitsetter --version"
[ "$(/usr/bin/unitsetter-station --version)" = "unitsetter-station $version" ] || fail "unitsetter-station --version"
/usr/bin/unitsetter-station --help | grep -q '^usage: unitsetter-station' || fail "unitsetter-station --help"
qt_translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || echo /usr/share/qt6/translations)
[ -f "$qt_translations/qtbase_ja.qm" ] || fail "Qt's Japanese texts were not installed with the package"

mkdir "$work/bus"
build/default/tools/unitsim/unitsim --bus "$work/bus" --unit serial=PKG0001 </dev/null >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/sim.out" && break
  kill -0 "$sim_pid" 2>/dev/null || fail "unitsim ended: $(cat "$work/sim.out")"
  sleep 0.1
done
listed=$(/usr/bin/unitsetter-cli --bus "$work/bus" list)
echo "$listed"
grep -qx 'units: 1' <<<"$listed" || fail "unitsetter-cli list did not find the simulated unit"
grep -qx 'slot 0: PKG0001' <<<"$listed" || fail "unitsetter-cli list did not name the simulated unit"
# The support bundle of an installed program finds the rule where the package put it.
/usr/bin/unitsetter-cli --bus "$work/bus" support -o "$work/support.tar.gz" --db "$work/none.db" >/dev/null ||
  fail "unitsetter-cli support failed"
bundled=$(tar -tzf "$work/support.tar.gz")
for member in index.txt block.txt udev-rules/lib/udev/rules.d/70-unitsetter.rules; do
  grep -qx "unitsetter-support/$member" <<<"$bundled" || fail "the support bundle lacks $member"
done
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; sim_pid=""

completion=$(bash -c 'source /usr/share/bash-completion/completions/unitsetter-cli
  COMP_WORDS=(unitsetter-cli r); COMP_CWORD=1; _unitsetter_cli; echo "${COMPREPLY[*]}"')
[ "$completion" = "read reset" ] || fail "bash completion of 'r' gave '$completion'"

"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q unitsetter >/dev/null
installed=0
[ ! -e /usr/bin/unitsetter-cli ] && [ ! -e /usr/bin/unitsetter ] || fail "the programs stayed after removal"
! dpkg-query -W -f='${Status}' unitsetter 2>/dev/null | grep -q 'install ok installed' || fail "the package is still installed"
echo "package check passed"
