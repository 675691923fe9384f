#!/usr/bin/env bash
# The test command: builds everything (Release) and runs every test under CTest:
# the unit tests, the host tests, the real-window test and Steinberg's VST3
# validator, and the plug-in in real hosts (Ardour, jalv); then the sanitizer
# builds and short fuzz runs (scripts/sanitize.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The hosts only the tests load the plug-in into.
"$here/scripts/setup-test-hosts.sh"

ninja -C "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
"$here/scripts/sanitize.sh"
