#!/bin/sh
# Renders the settings dialog offscreen to PNG files for a person to look at:
#   dialog.png               the dialog as it opens (the fixed frame)
#   dialog_all_controls.png  every control shown at once, overlaps included
#   unit_type_XX.png         the screen of unit type 0xXX (and unit_type_64
#                            for a type without a record), every control
#                            showing the widest value it can hold
#   station.png              the station window serving four units (one ok,
#                            two failed, one refused)
#   station_setup.png        the station's first page
# once at a scale factor of 1 and once at 2 (as on a high-DPI screen, in
# the folder scale2/); the station on a laptop's 1366 x 768 at 1 and on a
# 1280 x 1024 screen at 2.
# Usage: scripts/screenshot.sh [BUILD_DIR [OUT_DIR]]
# (defaults build/default and BUILD_DIR/screenshots; PNGs stay out of git).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=${2:-$build/screenshots}
# The pictures come from the dialog's tests, which a tree configured by
# scripts/run.sh (the programs alone) does not build.
if [ ! -f "$build/build.ninja" ] || grep -q '^UNITSETTER_BUILD_TESTS:BOOL=OFF' "$build/CMakeCache.txt"; then
    cmake --preset default -B "$build"
fi
cmake --build "$build" --target test_screen test_station -j2
mkdir -p "$out/scale2"
for scale in 1 2; do
    dir=$out
    [ "$scale" = 1 ] || dir=$out/scale$scale
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=$scale UNITSETTER_SCREENSHOT_DIR="$(cd "$dir" && pwd)" \
        "$build/tests/test_screen" --gtest_filter='DialogRender.RendersTheDialogWithJapaneseText:DialogValues.*'
    screen=laptop_screen.json
    [ "$scale" = 1 ] || screen=sxga_screen.json
    QT_QPA_PLATFORM="offscreen:configfile=$(pwd)/tests/screen/$screen" QT_SCALE_FACTOR=$scale \
        UNITSETTER_SCREENSHOT_DIR="$(cd "$dir" && pwd)" \
        "$build/tests/station/test_station" --gtest_filter='StationWindowTest.EachOutcome*:StationWindowTest.FitsTheScreen*'
done
echo "written: $out/dialog.png $out/dialog_all_controls.png $out/unit_type_*.png $out/station.png $out/station_setup.png and the same in $out/scale2/"
