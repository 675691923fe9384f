#!/usr/bin/env bash
# The main command: builds Pikora Saturation (Release) and installs it for the
# current user: the VST3 into ~/.vst3, the LV2 into ~/.lv2, the Standalone
# application and the offline renderer pikora-render into ~/.local/bin, and a
# desktop entry with its icon so the Standalone shows in the application menu.
# Then renders a short demo through the plug-in. scripts/uninstall.sh removes it all.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ninja -C "$build_dir" -j "$jobs" PikoraSaturation_VST3 PikoraSaturation_LV2 PikoraSaturation_Standalone pikora-render

artefacts=$build_dir/source/PikoraSaturation_artefacts/Release
vst3_dir=$HOME/.vst3
lv2_dir=$HOME/.lv2
bin_dir=$HOME/.local/bin
mkdir -p "$vst3_dir" "$lv2_dir" "$bin_dir"

install_bundle() {   # copies a bundle folder, replacing an older install
    rm -rf "$2/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "installed $(basename "$1") -> $2/$(basename "$1")"
}

install_bundle "$artefacts/VST3/Pikora Saturation.vst3" "$vst3_dir"
install_bundle "$artefacts/LV2/Pikora Saturation.lv2" "$lv2_dir"
install -m 755 "$artefacts/Standalone/Pikora Saturation" "$bin_dir/pikora-saturation"
echo "installed the Standalone application -> $bin_dir/pikora-saturation"

# The application menu's entry and icon (the maker's logo), where desktops look for them.
applications_dir=$HOME/.local/share/applications
icons_dir=$HOME/.local/share/icons/hicolor
mkdir -p "$applications_dir" "$icons_dir/scalable/apps" "$icons_dir/256x256/apps"
sed "s|@BIN_DIR@|$bin_dir|" "$here/resources/desktop/pikora-saturation.desktop.in" > "$applications_dir/pikora-saturation.desktop"
install -m 644 "$here/resources/artwork/Tamsuko_logo.svg" "$icons_dir/scalable/apps/pikora-saturation.svg"
rsvg-convert --width 256 --height 256 --format png --output "$icons_dir/256x256/apps/pikora-saturation.png" \
    "$here/resources/artwork/Tamsuko_logo.svg"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$applications_dir" || true
echo "installed the application menu entry -> $applications_dir/pikora-saturation.desktop (icon in $icons_dir)"

# The offline renderer, and a short demo so a new user hears the plug-in without a DAW.
install -m 755 "$build_dir/tools/pikora-render/pikora-render" "$bin_dir/pikora-render"
echo "installed the offline renderer -> $bin_dir/pikora-render"

demo_dir=${PIKORA_DEMO_DIR:-$HOME/pikora-saturation-demo}
mkdir -p "$demo_dir"
python3 "$here/scripts/make-demo.py" "$demo_dir/demo-dry.wav"
"$bin_dir/pikora-render" --drive 70 "$demo_dir/demo-dry.wav" "$demo_dir/demo-pikora.wav" >/dev/null
echo "rendered a demo: $demo_dir/demo-dry.wav (clean) and $demo_dir/demo-pikora.wav (drive 70 %)"
