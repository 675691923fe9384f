# Shared by the build and test scripts: set-up, then configure the Release build.
# Sourced, not run.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${PIKORA_BUILD_DIR:-$here/build}
jobs=${PIKORA_JOBS:-$(nproc)}

# ccache hits across clones in different folders.
export CCACHE_BASEDIR=$here
export CCACHE_NOHASHDIR=1

"$here/scripts/setup.sh"

mkdir -p "$build_dir"
cmake -S "$here" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DPIKORA_DEPS_DIR="$here/.deps" \
    "$@" > "$build_dir/configure.log" 2>&1 \
    || { cat "$build_dir/configure.log" >&2; echo "configuring failed" >&2; exit 1; }
