#!/usr/bin/env bash
# Part of the test command: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the state-while-audio test under ThreadSanitizer,
# and a short run of every fuzz target on its seed corpus. Each build has its own
# folder beside the Release build and goes through ccache, so a warm run is short.
#
#   PIKORA_FUZZ_SECONDS   seconds per fuzz target (default 20; 0 skips the runs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" >/dev/null

asan_dir=${PIKORA_ASAN_BUILD_DIR:-$here/build-asan}
tsan_dir=${PIKORA_TSAN_BUILD_DIR:-$here/build-tsan}
fuzz_seconds=${PIKORA_FUZZ_SECONDS:-20}

configure() {
    local dir=$1; shift
    mkdir -p "$dir"
    cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DPIKORA_DEPS_DIR="$here/.deps" "$@" > "$dir/configure.log" 2>&1 \
        || { cat "$dir/configure.log" >&2; echo "configuring $dir failed" >&2; exit 1; }
}

# AddressSanitizer + UndefinedBehaviorSanitizer, with clang, which also builds the
# fuzz targets from the same objects.
echo "[sanitize] unit tests with AddressSanitizer and UndefinedBehaviorSanitizer"
configure "$asan_dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPIKORA_SANITIZER=address,undefined -DPIKORA_FUZZ=ON
ninja -C "$asan_dir" -j "$jobs" PikoraUnitTests pikora-fuzz-state pikora-fuzz-audio pikora-fuzz-audio-file
"$asan_dir/tests/PikoraUnitTests" --gtest_brief=1

if [ "$fuzz_seconds" -gt 0 ]; then
    for target in state audio audio-file; do
        # A fixed seed makes a run on the committed corpus repeat the same inputs.
        PIKORA_ASAN_BUILD_DIR=$asan_dir "$here/scripts/fuzz.sh" "$target" -seed=1 -max_total_time="$fuzz_seconds"
    done
fi

echo "[sanitize] saving and restoring while audio runs, with ThreadSanitizer"
configure "$tsan_dir" -DPIKORA_SANITIZER=thread
ninja -C "$tsan_dir" -j "$jobs" PikoraUnitTests
TSAN_OPTIONS=halt_on_error=1 "$tsan_dir/tests/PikoraUnitTests" --gtest_filter='PluginState.SaveAndRestoreWhileAudioRuns' --gtest_brief=1
