#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The engine's tests run a second time in
# a build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kvc_install_packages
kvc_build

SANITIZED_TESTS=(FrameQueuesTest CaptureRepairTest StreamProbeTest OutputGeometryTest)
SANITIZED_DIR="$KVC_BUILD_DIR-sanitize"
if [[ ! -f "$SANITIZED_DIR/build.ninja" ]]; then
    cmake -S "$KVC_ROOT" -B "$SANITIZED_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DKVC_SANITIZE=ON -DKVC_BUILD_BENCH=OFF
fi
# The soak runs the sanitized command line, whose LeakSanitizer checks a batch of many titles.
SANITIZED_SOAK=CliSoakTest
cmake --build "$SANITIZED_DIR" -j "$(nproc)" --target "${SANITIZED_TESTS[@]}" "$SANITIZED_SOAK" kvcindermark-cli ZUZuv
(IFS='|'; UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$SANITIZED_DIR" --output-on-failure -R "^(${SANITIZED_TESTS[*]})\$")

cd "$KVC_BUILD_DIR"
# A failed test runs once more: the end-to-end tests drive real playback, search and encoder
# threads on a small shared machine, where timing varies; a fault that repeats still fails.
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2

# After the suite, which has authored the discs in this build: the sanitized soak reads them.
KVC_DISC_DIR="$KVC_BUILD_DIR/discs" QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    timeout 1500 "$SANITIZED_DIR/tests/$SANITIZED_SOAK"
