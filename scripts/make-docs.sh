#!/usr/bin/env bash
# Makes the pictures in docs/ (the README shows two, docs/measurements.md the
# plots): a screenshot of the editor and a strip of the cat at low, middle and
# full drive (from the snapshot program), and the measured plots
# (scripts/plot-measurements.py, through pikora-render). Takes a few minutes;
# run it after a change to the editor or the sound.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ninja -C "$build_dir" -j "$jobs" editor-snapshot pikora-render

docs=$here/docs
snapshots=$(mktemp -d)
trap 'rm -rf "$snapshots"' EXIT
mkdir -p "$docs"

"$build_dir/tools/editor-snapshot/editor-snapshot" "$snapshots" > /dev/null

# The window at 60 % drive with music on the gauges, in English; 256 colours keep the PNG small.
convert "$snapshots/showcase-en.png" -colors 256 "PNG8:$docs/editor.png"

# The character panel (design rectangle 14, 98, 546 x 508) at 20, 60 and 100 %, side by side at half size.
convert "$snapshots/stage-020-en.png" "$snapshots/stage-060-en.png" "$snapshots/stage-100-en.png" \
        -crop 546x508+14+98 +repage -resize 50% -bordercolor '#f7f2e7' -border 4 +append \
        -colors 256 "PNG8:$docs/cat-strip.png"
echo "wrote $docs/editor.png and $docs/cat-strip.png"

/usr/bin/python3 "$here/scripts/plot-measurements.py" --render "$build_dir/tools/pikora-render/pikora-render" --out "$docs"
