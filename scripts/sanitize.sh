#!/usr/bin/env bash
# Part of the test command: the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer; under ThreadSanitizer the state-while-audio test,
# sixteen instances side by side and two editors open at once; and a short run of
# every fuzz target on its seed corpus. Each build has its own folder beside the
# Release build and goes through ccache, so a warm run is short.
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

echo "[sanitize] saving and restoring while audio runs, and instances side by side, with ThreadSanitizer"
configure "$tsan_dir" -DPIKORA_SANITIZER=thread
ninja -C "$tsan_dir" -j "$jobs" PikoraUnitTests PikoraHostTests PikoraWindowHost editor-snapshot
TSAN_OPTIONS=halt_on_error=1 "$tsan_dir/tests/PikoraUnitTests" --gtest_filter='PluginState.SaveAndRestoreWhileAudioRuns' --gtest_brief=1

# The hosted tests load the VST3 bundle built here. JUCE 8.0.6's MessageManagerLock,
# taken on the message thread itself (as the VST3 wrapper does while it creates an
# instance), never releases its entry mutex: ThreadSanitizer reports each such lock
# destroyed while held, and its deadlock detector runs out of room for them. Both
# are the framework's; these two checks stay off for the hosted tests, data races
# are reported as everywhere else.
hosted_tsan="halt_on_error=1 report_destroy_locked=0 detect_deadlocks=0"
TSAN_OPTIONS=$hosted_tsan "$tsan_dir/tests/PikoraHostTests_artefacts/RelWithDebInfo/PikoraHostTests" \
    --gtest_filter='ManyInstances.*' --gtest_brief=1
TSAN_OPTIONS=$hosted_tsan python3 "$here/tests/window/two_editors_test.py" \
    "$tsan_dir/tests/PikoraWindowHost_artefacts/RelWithDebInfo/Pikora Window Host" \
    "$tsan_dir/tools/editor-snapshot/editor-snapshot" "$tsan_dir/two-editors"
