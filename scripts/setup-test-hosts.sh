#!/usr/bin/env bash
# Installs the real hosts the test command loads the plug-in into, from this
# machine's Debian release: Ardour 7 (its headless Lua interpreter and export
# tool), the LV2 reference host jalv (console and GTK front ends), a JACK server
# for it to run on (the dummy driver needs no sound card), and the JACK client
# library for Python that plays and records through it. Only the test command
# needs these; scripts/setup.sh installs what the build needs.
#
# Safe to run again: installed packages are skipped. A package that cannot be
# installed is reported, the others are still installed, and the script then ends
# with failure naming what is missing: the tests that need it would skip, and the
# test command fails on that unless it is told to run without the real hosts
# (scripts/test.sh --without-real-hosts).
set -uo pipefail

say() { printf '[setup-test-hosts] %s\n' "$*"; }
sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
    ardour              # the Ardour session test (ardour7-lua, ardour7-export)
    jalv                # the LV2 host and UI tests
    jackd2              # the JACK server jalv runs on
    python3-jack-client # the test's own JACK client: plays the input, records the output
)

not_installed() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

mapfile -t missing < <(not_installed "${packages[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0

say "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
install() { sudo_if_needed apt-get install -y -q --no-install-recommends "$@"; }
if ! install "${missing[@]}" && ! { sudo_if_needed apt-get update -q && install "${missing[@]}"; }; then
    # One at a time, so one missing package costs only its own tests.
    for p in "${missing[@]}"; do
        install "$p" || say "could not install $p"
    done
fi

mapfile -t still_missing < <(not_installed "${packages[@]}")
if [ ${#still_missing[@]} -gt 0 ]; then
    say "error: not installed: ${still_missing[*]}; the real-host tests that need them will skip"
    exit 1
fi
