#!/usr/bin/env bash
# Builds what is missing, starts the application's windows on a virtual display (Xvfb) and writes
# one PNG per named state into build/screenshots/ (the state is the file name). Give state names
# to take only those.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvc_install_packages
kvc_build
kvc_author_sample_disc
out="$KVC_BUILD_DIR/screenshots"
mkdir -p "$out"
# A desktop-sized screen with a panel-less work area; the sound goes nowhere. Each state is taken in
# the light and in the dark look ("<state>.png", "<state>-dark.png").
for scheme in light dark; do
    KVC_SCREENSHOT_SCHEME=$scheme QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1440x900x24 -dpi 96" \
        "$KVC_BUILD_DIR/tools/kvc-screenshots" "$KVC_BUILD_DIR/bin" "$KVC_BUILD_DIR/discs" "$out" "$@"
done
