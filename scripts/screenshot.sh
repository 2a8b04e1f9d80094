#!/bin/sh
# Renders the settings dialog offscreen to PNG files for a person to look at:
#   dialog.png               the dialog as it opens (the fixed frame)
#   dialog_all_controls.png  every control shown at once, overlaps included
# Usage: scripts/screenshot.sh [BUILD_DIR [OUT_DIR]]
# (defaults build/default and BUILD_DIR/screenshots; PNGs stay out of git).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}
out=${2:-$build/screenshots}
if [ ! -f "$build/build.ninja" ]; then
    cmake --preset default -B "$build"
fi
cmake --build "$build" --target test_screen -j2
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen UNITSETTER_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
    "$build/tests/test_screen" --gtest_filter='DialogRender.RendersTheDialogWithJapaneseText'
echo "written: $out/dialog.png $out/dialog_all_controls.png"
