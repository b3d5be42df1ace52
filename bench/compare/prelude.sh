# shellcheck shell=bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Sourced by the comparison scripts with their BUILD_DIR argument: finds the build's
# kvcindermark-cli, installs HandBrakeCLI (Debian package handbrake-cli) when it is missing, checks
# the other tools and authors the bench disc with tests/fixtures/author_discs.sh when it is not
# there yet. Sets ROOT, BUILD, CLI, DISC (the 3-minute NTSC bench disc) and SOURCE (its title's
# VOBs for ffmpeg).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
CLI="$BUILD/bin/kvcindermark-cli"
[[ -x $CLI ]] || { echo "$(basename "$0"): $CLI is missing; build first" >&2; exit 1; }

if ! command -v HandBrakeCLI >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  {
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends handbrake-cli
  } >&2
fi
for tool in ffmpeg ffprobe /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing" >&2; exit 1; }
done

"$ROOT/tests/fixtures/author_discs.sh" "$BUILD/discs" bench >/dev/null
DISC="$BUILD/discs/bench3"
VOBS=$(ls "$DISC"/VIDEO_TS/VTS_01_[1-9].VOB | paste -sd'|')
# shellcheck disable=SC2034 # read by the scripts that source this one
SOURCE="concat:$VOBS"
