#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Shows where one conversion of the bench title spends its time: title 1 of the 3-minute NTSC
# bench disc to H.264/AAC MP4 at 640x480, 1500 kbit/s, 128 kbit/s, with kvcindermark-cli.
#
#   bench/profile/profile.sh [BUILD_DIR] [X264_PRESET]     (defaults: build, veryfast)
#
# Prints
#   - wall, CPU (user + system) and peak memory of the whole run, and how many of the cores
#     were busy on average (CPU / wall);
#   - a time line from the engine's own log: opening the disc, the title search, the start of
#     recording, the encoder's run (frames per second) and the ending;
#   - with perf: CPU samples per thread, each thread's CPU seconds and busy share of the wall
#     time, and the hottest functions.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PRESET=${2:-veryfast}
CLI="$BUILD/bin/kvcindermark-cli"
[[ -x $CLI ]] || { echo "profile.sh: $CLI is missing; build first" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "profile.sh: /usr/bin/time is missing" >&2; exit 1; }

"$ROOT/tests/fixtures/author_discs.sh" "$BUILD/discs" bench >/dev/null
DISC="$BUILD/discs/bench3"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/out"

# The program writes its log beside itself when that folder is writable, else under the XDG
# state folder; only the lines this run adds are read.
LOG="$BUILD/bin/Log/ZUZuv.txt"
[[ -w $BUILD/bin ]] || LOG="${XDG_STATE_HOME:-$HOME/.local/state}/Log/ZUZuv.txt"
before=0
[[ -f $LOG ]] && before=$(wc -l <"$LOG")

X264_THREADS=$(($(nproc) * 3 / 2))
((X264_THREADS < 1)) && X264_THREADS=1
((X264_THREADS > 8)) && X264_THREADS=8
convert=("$CLI" convert "$DISC" --title 1 --profile 1 --output-folder "$WORK/out" --size 640x480
  --video-bitrate 1500 --audio-bitrate 128 --encoder-preset "$PRESET" --threads "$X264_THREADS")

PERF=""
if command -v perf >/dev/null && perf record -q -o "$WORK/probe.data" true >/dev/null 2>&1; then
  PERF=perf
fi
if [[ -n $PERF ]]; then
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" \
    perf record -q -F 499 -g -o "$WORK/perf.data" -- "${convert[@]}" >"$WORK/cli.log" 2>&1
else
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "${convert[@]}" >"$WORK/cli.log" 2>&1
fi || { echo "profile.sh: the conversion failed:" >&2; tail -20 "$WORK/cli.log" >&2; exit 1; }
tail -n +"$((before + 1))" "$LOG" >"$WORK/run.log"

read -r wall user sys peak <"$WORK/time"
echo "== whole run, x264 preset $PRESET${PERF:+ (under perf, which adds a little)}"
awk -v w="$wall" -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN {
  printf "wall %.2f s, CPU %.2f s (user %.2f, system %.2f), peak memory %.0f MB, cores busy %.2f\n",
         w, u + s, u, s, m / 1024, (u + s) / w }'

echo "== time line from the engine's log (seconds since the first line)"
awk '
  function secs(line,   t, p) { split(line, p, " "); split(p[2], t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
  function mark(name, line) { if (!(name in at)) { at[name] = secs(line); order[n++] = name } }
  NR == 1 { t0 = secs($0) }
  /Open DVD Disk and start safe search/ { mark("disc opened, title search starts", $0) }
  /SDTC: end search/ { mark("title search ended", $0) }
  /safe search process successful/ { mark("search reported, title plays", $0) }
  /Start real convert output/ { mark("recording starts", $0) }
  /Encoder: source/ { mark("first frames queued, encoder runs", $0) }
  /Encoder: end/ { mark("encoder ended", $0); if (match($0, /[0-9]+ video frames/)) frames = substr($0, RSTART, RLENGTH) + 0 }
  /Completed Convert Process/ { mark("run completed", $0) }
  END {
    prev = t0
    for (i = 0; i < n; i++) {
      printf "%8.3f  (+%6.3f)  %s\n", at[order[i]] - t0, at[order[i]] - prev, order[i]
      prev = at[order[i]]
    }
    if (frames > 0 && ("encoder ended" in at) && ("first frames queued, encoder runs" in at)) {
      d = at["encoder ended"] - at["first frames queued, encoder runs"]
      if (d > 0) printf "encoder: %d frames in %.2f s = %.1f frames per second\n", frames, d, frames / d
    }
    if ("recording starts" in at) printf "before recording: %.3f s\n", at["recording starts"] - t0
  }' "$WORK/run.log"

if [[ -z $PERF ]]; then
  echo "== perf is not available: no per-thread figures"
  exit 0
fi
echo "== CPU samples per thread"
perf report -q -i "$WORK/perf.data" --no-children --sort comm --stdio -g none 2>/dev/null |
  awk 'NF {$1 = $1; print "  " $0}' | head -20
# perf samples each running thread 499 times a CPU second, so a thread's samples give its CPU
# seconds; its busy share of the whole run's wall time shows which thread holds the others up
# (near 1) and which mostly waits. x264's own threads carry the name of the thread that opened it.
echo "== each thread: CPU seconds and busy share of the wall time (the rest it waited)"
perf report -q -i "$WORK/perf.data" --no-children --sort pid -n --stdio -g none 2>/dev/null |
  awk -v w="$wall" 'NF >= 3 { printf "  %-28s %7.2f s  busy %4.0f %%\n", $3, $2 / 499, 100 * $2 / 499 / w }' | head -20
echo "== hottest functions (self time)"
perf report -q -i "$WORK/perf.data" --no-children --sort dso,symbol --stdio -g none 2>/dev/null |
  awk 'NF {$1 = $1; sub(/ +-  *-$/, ""); print "  " $0}' | head -30
