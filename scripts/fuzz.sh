#!/usr/bin/env bash
# Runs one fuzz target on its committed seed corpus:
#
#   scripts/fuzz.sh TARGET [libFuzzer options...]
#
# TARGET is state, audio or audio-file (see fuzz/). Without options it runs until
# stopped; for example -max_total_time=3600 or -runs=1000000 limit the run. New
# inputs go to build-asan/fuzz-corpus/TARGET (the committed corpus is only read),
# and an input that fails is saved as build-asan/fuzz-findings/TARGET-crash-*.
# Expects the targets built by scripts/sanitize.sh (or by ninja in build-asan).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
asan_dir=${PIKORA_ASAN_BUILD_DIR:-$here/build-asan}
target=${1:?usage: scripts/fuzz.sh state|audio|audio-file [libFuzzer options...]}
shift

program=$asan_dir/fuzz/pikora-fuzz-$target
[ -x "$program" ] || { echo "no $program: run scripts/sanitize.sh first" >&2; exit 1; }

corpus=$asan_dir/fuzz-corpus/$target
findings=$asan_dir/fuzz-findings
mkdir -p "$corpus" "$findings"

log=$findings/$target.log
echo "[fuzz] $target $*"
# Hangs count as failures after 10 s. The full output stays in the log; the
# summary lines and any report are shown.
status=0
"$program" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$@" "$corpus" "$here/fuzz/$target/corpus" > "$log" 2>&1 || status=$?
grep -E '^(INFO: Seed|#[0-9]+ *DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "[fuzz] $target failed (exit $status); full output in $log" >&2
fi
exit "$status"
