#!/usr/bin/env bash
# The test command: builds everything (Release) and runs every test under CTest:
# the unit tests, the host tests, the real-window test and Steinberg's VST3
# validator, and the plug-in in real hosts (Ardour, jalv); then the sanitizer
# builds and short fuzz runs (scripts/sanitize.sh). It ends with the list of the
# tests that skipped and why.
#
# The real-host tests must run: when their hosts cannot be installed, or one of
# them skips, the command fails. On a machine without those hosts,
#
#   scripts/test.sh --without-real-hosts
#
# runs everything else and lets the real-host tests skip (they are still listed).
set -euo pipefail

without_real_hosts=0
if [ "${1:-}" = "--without-real-hosts" ]; then
    without_real_hosts=1
    shift
fi
[ $# -eq 0 ] || { echo "usage: scripts/test.sh [--without-real-hosts]" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The hosts only the tests load the plug-in into.
hosts_ready=1
"$here/scripts/setup-test-hosts.sh" || hosts_ready=0

results=$build_dir/ctest-results.xml
report_skips() {
    local allow=()
    [ $without_real_hosts -eq 1 ] && allow=(--allow-real-host-skips)
    python3 "$here/scripts/report-skipped-tests.py" "$build_dir" "$results" "${allow[@]}"
}

ninja -C "$build_dir" -j "$jobs"
rm -f "$results"
ctest_status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --output-junit "$results" || ctest_status=$?
if [ $ctest_status -ne 0 ]; then
    [ -f "$results" ] && report_skips || true
    exit $ctest_status
fi
"$here/scripts/sanitize.sh"

skips_status=0
report_skips || skips_status=$?
if [ $hosts_ready -eq 0 ] && [ $without_real_hosts -eq 0 ]; then
    echo "[tests] error: scripts/setup-test-hosts.sh could not install every real host (see above)" >&2
    exit 1
fi
exit $skips_status
