#!/usr/bin/env bash
# Installs and caches everything the build needs, then links the cache into the
# checkout as .deps. Safe to run again: work already done is skipped, so a second
# run costs seconds.
#
#   - build tools and libraries from this machine's Debian release (apt-get install)
#   - JUCE 8.0.6: the source package of Debian's stable release, with Debian's
#     patch series applied (the system's apt sources are left untouched), then our
#     own changes to it (scripts/juce-patches/*.patch, each saying why)
#   - Steinberg's VST3 validator, built from the same release's vst3sdk sources
#   - the two embedded fonts, from pinned npm packages checked by checksum
#
# The cache lives in $PIKORA_DEPS_DIR (default ~/.cache/pikora-saturation) so that
# every clone of the project shares it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps=${PIKORA_DEPS_DIR:-$HOME/.cache/pikora-saturation}
mkdir -p "$deps"
ln -sfn "$deps" "$here/.deps"

say() { printf '[setup] %s\n' "$*"; }
die() { printf '[setup] error: %s\n' "$*" >&2; exit 1; }

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# ---------------------------------------------------------------------------
# 1. Packages from this machine's release
# ---------------------------------------------------------------------------
packages=(
    build-essential cmake ninja-build ccache pkg-config xz-utils patch
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libogg-dev libvorbis-dev
    libgtest-dev libbenchmark-dev
    librsvg2-bin lilv-utils
    xvfb xauth x11-utils xdotool imagemagick desktop-file-utils
    python3-numpy python3-scipy python3-matplotlib
    debian-archive-keyring gpgv python3
    clang libclang-rt-dev   # the sanitizer builds and libFuzzer
    calf-plugins            # the benchmarks only: Calf Saturator, the peer the LV2 path is timed against
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The fonts come through npm; any npm on the PATH will do.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    sudo_if_needed apt-get install -y -q --no-install-recommends "${missing[@]}" \
        || { sudo_if_needed apt-get update -q && sudo_if_needed apt-get install -y -q --no-install-recommends "${missing[@]}"; }
fi

# Verifying the stable release's index needs a keyring that knows its key.
keyring_version=$(dpkg-query -W -f='${Version}' debian-archive-keyring)
if dpkg --compare-versions "$keyring_version" lt 2023.3+deb12u2; then
    say "upgrading debian-archive-keyring ($keyring_version is too old to verify the stable release)"
    sudo_if_needed apt-get update -q
    sudo_if_needed apt-get install -y -q debian-archive-keyring
fi

# ---------------------------------------------------------------------------
# 2. Source packages of Debian's stable release, through a private apt setup
# ---------------------------------------------------------------------------
juce_dir=$deps/juce-8.0.6
validator=$deps/vst3sdk/bin/validator
downloads=$deps/downloads
mkdir -p "$downloads"

apt_dir=$deps/apt
private_apt() { APT_CONFIG=$apt_dir/apt.conf "$@"; }

prepare_private_apt() {
    [ -f "$apt_dir/apt.conf" ] && [ -n "$(ls "$apt_dir"/lists/*Sources* 2>/dev/null)" ] && return
    # Same archive as the machine's own sources, so no host is written down here.
    local uri
    uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$uri" ] || die "cannot find the Debian archive address in the machine's apt sources"
    mkdir -p "$apt_dir"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d}
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$apt_dir/sources.list"
    cat > "$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::Etc::Preferences "$apt_dir/preferences";
Dir::Etc::PreferencesParts "$apt_dir/preferences.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
    say "reading the stable release's source index"
    private_apt apt-get update -q >/dev/null
}

# Prints "sha256 size name" for every file of a source package, from the signed index.
source_checksums() {
    private_apt apt-cache showsrc "$1" | awk '
        /^Package:/ { if (seen) exit; seen = 1 }
        /^Checksums-Sha256:/ { take = 1; next }
        /^[^ ]/ { take = 0 }
        take && NF == 3 { print $1, $2, $3 }'
}

# Downloads what apt can of a source package into $downloads, then checks every
# file we need against the signed index (apt also checks what it fetched).
fetch_source_package() {
    local package=$1 pattern=$2
    ( cd "$downloads" && private_apt apt-get source --download-only -q "$package" >/dev/null 2>&1 ) || true
    local sum size name found=0
    while read -r sum size name; do
        [[ $name =~ $pattern ]] || continue
        [ -f "$downloads/$name" ] || die "could not download $name"
        echo "$sum  $downloads/$name" | sha256sum -c --quiet - || die "checksum mismatch for $name"
        found=1
    done < <(source_checksums "$package")
    [ $found -eq 1 ] || die "the stable release has no $package source matching $pattern"
}

# The prepared tree records the release and a checksum of our own patches; a change
# to the patches prepares it again from the downloads already here.
juce_patches=("$here"/scripts/juce-patches/*.patch)
juce_patches_sum=$(cat "${juce_patches[@]}" | sha256sum | cut -d' ' -f1)
if [ ! -f "$juce_dir/.pikora-ready" ] || [ "$(sed -n 2p "$juce_dir/.pikora-ready")" != "$juce_patches_sum" ]; then
    prepare_private_apt
    version=$(private_apt apt-cache showsrc juce | awk '/^Version:/ { print $2; exit }')
    case "$version" in
        8.0.6*) ;;
        *) die "expected JUCE 8.0.6 in the stable release, found '${version:-nothing}'; this project is written for JUCE 8.0.6" ;;
    esac
    say "fetching JUCE $version"
    fetch_source_package juce '^juce_8\.0\.6.*\.(orig\.tar\.xz|debian\.tar\.xz)$'
    rm -rf "$juce_dir" "$deps/juce-work"
    mkdir -p "$deps/juce-work"
    tar -xf "$downloads"/juce_8.0.6*.orig.tar.xz -C "$deps/juce-work"
    tar -xf "$downloads"/juce_8.0.6*.debian.tar.xz -C "$deps/juce-work"
    # Debian's tarball leaves out JUCE's bundled zlib, libpng, libjpeg, FLAC and Ogg;
    # its patches make JUCE use the system's copies instead.
    src=$(find "$deps/juce-work" -maxdepth 1 -type d -name 'JUCE-*' | head -n 1)
    [ -n "$src" ] || die "unexpected layout of the JUCE source tarball"
    while read -r patch_name; do
        case "$patch_name" in ''|'#'*) continue ;; esac
        patch -d "$src" -p1 -s --forward < "$deps/juce-work/debian/patches/$patch_name" \
            || die "Debian patch $patch_name did not apply"
    done < "$deps/juce-work/debian/patches/series"
    for patch_file in "${juce_patches[@]}"; do
        patch -d "$src" -p1 -s --forward < "$patch_file" || die "our JUCE patch $(basename "$patch_file") did not apply"
    done
    mv "$src" "$juce_dir"
    rm -rf "$deps/juce-work"
    printf '%s\n%s\n' "$version" "$juce_patches_sum" > "$juce_dir/.pikora-ready"
fi
say "JUCE $(head -n 1 "$juce_dir/.pikora-ready") in $juce_dir"

if [ ! -x "$validator" ]; then
    prepare_private_apt
    version=$(private_apt apt-cache showsrc vst3sdk | awk '/^Version:/ { print $2; exit }')
    say "fetching vst3sdk $version"
    # The upstream tarballs are all the validator needs.
    fetch_source_package vst3sdk '^vst3sdk_.*\.orig(-[a-z0-9-]+)?\.tar\.gz$'
    upstream=${version%-*}
    work=$deps/vst3sdk-work
    rm -rf "$work" && mkdir -p "$work"
    tar -xzf "$downloads/vst3sdk_${upstream}.orig.tar.gz" -C "$work"
    top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    for component in base cmake pluginterfaces public-sdk vstgui4; do
        folder=$component; [ "$component" = public-sdk ] && folder=public.sdk
        mkdir -p "$top/$folder"
        tar -xzf "$downloads/vst3sdk_${upstream}.orig-$component.tar.gz" -C "$top/$folder" --strip-components=1
    done
    say "building the VST3 validator"
    cmake -S "$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
        -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF -DSMTG_RUN_VST_VALIDATOR=OFF \
        -DSMTG_CREATE_PLUGIN_LINK=OFF > "$work/configure.log" 2>&1 \
        || die "configuring vst3sdk failed; see $work/configure.log"
    ninja -C "$work/build" validator > "$work/build.log" 2>&1 || die "building the validator failed; see $work/build.log"
    mkdir -p "$(dirname "$validator")"
    cp "$(find "$work/build" -type f -name validator -perm -u+x | head -n 1)" "$validator"
    rm -rf "$work"
fi
say "VST3 validator at $validator"

# ---------------------------------------------------------------------------
# 3. Fonts, from pinned npm packages
# ---------------------------------------------------------------------------
fonts=$deps/fonts
fetch_font() {
    local package=$1 version=$2 sha=$3 member=$4 target=$5 licence=$6
    [ -f "$fonts/$target" ] && return
    mkdir -p "$fonts" "$downloads/npm"
    local tarball
    tarball=$(cd "$downloads/npm" && npm pack --silent "$package@$version" | tail -n 1)
    echo "$sha  $downloads/npm/$tarball" | sha256sum -c --quiet - || die "checksum mismatch for $package@$version"
    local work
    work=$(mktemp -d)
    tar -xzf "$downloads/npm/$tarball" -C "$work"
    cp "$work/package/$member" "$fonts/$target"
    cp "$work/package/LICENSE_FONT" "$fonts/$licence"
    rm -rf "$work"
}
fetch_font @expo-google-fonts/yusei-magic 0.4.2 \
    7a685aab468de769919593cd33521d8c9c8512d1eaf45530ef524e5437944fea \
    400Regular/YuseiMagic_400Regular.ttf YuseiMagic-Regular.ttf YuseiMagic-LICENSE.txt
fetch_font @expo-google-fonts/inter 0.4.3 \
    ce7557da2ece87820d79ca4dc58d6f34765d00292361c303e8311acd3eba8884 \
    400Regular/Inter_400Regular.ttf InterRegular.ttf Inter-LICENSE.txt
say "fonts in $fonts"
