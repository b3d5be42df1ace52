#!/usr/bin/env bash
# Prepares a Debian 12 machine and the build tree: installs missing packages,
# configures and builds. Safe to run again; it only does what is missing.
# Sourced by main.sh and test.sh; set KVC_BUILD_DIR to build elsewhere.
set -euo pipefail

KVC_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KVC_BUILD_DIR="${KVC_BUILD_DIR:-$KVC_ROOT/build}"

kvc_install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$KVC_ROOT/scripts/packages.txt")
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -q
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

kvc_build() {
    if [[ ! -f "$KVC_BUILD_DIR/build.ninja" ]]; then
        cmake -S "$KVC_ROOT" -B "$KVC_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$KVC_BUILD_DIR" -j "$(nproc)"
}

kvc_author_sample_disc() {
    "$KVC_ROOT/tests/fixtures/author_discs.sh" "$KVC_BUILD_DIR/discs" sample
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    kvc_install_packages
    kvc_build
    kvc_author_sample_disc
fi
