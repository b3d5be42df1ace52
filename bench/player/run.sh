#!/usr/bin/env bash
# CPU seconds per minute of normal-speed playback: the player screen playing title 1 of the menu
# disc, visible on a virtual display (Xvfb), beside ffplay playing the same title's VOB in its
# own window on the same display. Both decode the sound into a sink that plays nothing (the
# virtual display has no sound card). The figure is CPU time (user + system) over the wall time
# each ran, per minute: ffplay's -t may play on to the end of the VOB, so their times can differ.
#   bench/player/run.sh [DISC_FOLDER] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${KVC_BUILD_DIR:-$root/build}
disc=${1:-$build/discs/menu}
seconds=${2:-60}
vob=$disc/VIDEO_TS/VTS_01_1.VOB
[[ -f $vob ]] || { echo "no $vob: author the menu disc (tests/fixtures/author_discs.sh $build/discs menu)" >&2; exit 1; }
cmake --build "$build" --target player_bench >/dev/null
bench=$build/bench/player_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/both.sh" <<SCRIPT
set -euo pipefail
QT_QPA_PLATFORM=xcb /usr/bin/time -f "%U %S %e" -o "$work/ours.time" \
    "$bench" "$disc" 1 "$seconds" > "$work/ours.out"
SDL_AUDIODRIVER=dummy /usr/bin/time -f "%U %S %e" -o "$work/ffplay.time" \
    ffplay -autoexit -t "$seconds" -x 960 -y 640 -loglevel error "$vob"
SCRIPT
xvfb-run -a -s "-screen 0 1440x900x24 -dpi 96" bash "$work/both.sh"

report() { # name, time file
    read -r user sys wall < "$2"
    awk -v n="$1" -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
        printf "%-22s user %6.2f s  sys %5.2f s  wall %6.2f s  CPU per minute of playback %6.2f s\n",
               n, u, s, w, (u + s) * 60 / w }'
}
echo "$seconds s of title 1 of $disc, 960x640 window:"
report "KV Cindermark player" "$work/ours.time"
echo "  ($(cat "$work/ours.out"))"
report "ffplay -autoexit" "$work/ffplay.time"
