#!/usr/bin/env bash
# Removes everything scripts/install.sh installed for the current user: the VST3,
# the LV2, the Standalone application, pikora-render, the application menu entry
# and its icons. The demo renders are yours and stay (~/pikora-saturation-demo, or
# PIKORA_DEMO_DIR); so do the settings the Standalone application saved.
set -euo pipefail

remove() {
    if [ -e "$1" ] || [ -L "$1" ]; then
        rm -rf "$1"
        echo "removed $1"
    fi
}

remove "$HOME/.vst3/Pikora Saturation.vst3"
remove "$HOME/.lv2/Pikora Saturation.lv2"
remove "$HOME/.local/bin/pikora-saturation"
remove "$HOME/.local/bin/pikora-render"
remove "$HOME/.local/share/applications/pikora-saturation.desktop"
remove "$HOME/.local/share/icons/hicolor/scalable/apps/pikora-saturation.svg"
remove "$HOME/.local/share/icons/hicolor/256x256/apps/pikora-saturation.png"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$HOME/.local/share/applications" || true
