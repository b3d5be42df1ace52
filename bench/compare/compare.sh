#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Converts title 1 of the 3-minute NTSC bench disc to H.264/AAC MP4 at 640x480, 1500 kbit/s
# video, 128 kbit/s audio with kvcindermark-cli and with HandBrakeCLI, the two in alternating
# pairs (ours, theirs, ours, theirs, ...) at each x264 preset, so that a change in the machine's
# speed falls on both alike. Prints for each tool and preset the median, minimum and maximum of
# wall seconds, CPU seconds and peak memory, the wall and CPU ratios ours / HandBrakeCLI pair by
# pair, and, from the first pair's files, SSIM against the source title, the duration and the
# picture-sound offset (median and worst) measured from the disc's white flash frames and beeps,
# one of each at every whole second.
#
#   bench/compare/compare.sh [BUILD_DIR [PAIRS [PRESET ...]]]
#       (defaults: build, 5 pairs, ultrafast veryfast medium)
#
# DEINTERLACE=off runs kvcindermark-cli with --deinterlace off: the same work as HandBrakeCLI
# here, which runs without its comb detection and decomb. The default is the program's own
# default, auto, which looks at every picture for combing.
#
# Installs HandBrakeCLI (Debian package handbrake-cli) when it is missing and authors the bench
# disc with tests/fixtures/author_discs.sh when it is not there yet.
# shellcheck source=bench/compare/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
PAIRS=${2:-5}
shift $(($# < 2 ? $# : 2))
PRESETS=("$@")
((${#PRESETS[@]})) || PRESETS=(ultrafast veryfast medium)
[[ $PAIRS =~ ^[1-9][0-9]*$ ]] || { echo "compare.sh: PAIRS must be a number above 0" >&2; exit 1; }

DEINTERLACE=${DEINTERLACE:-auto}
[[ $DEINTERLACE == auto || $DEINTERLACE == off ]] || { echo "compare.sh: DEINTERLACE must be auto or off" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# run NAME COMMAND...: runs the command under /usr/bin/time, keeps wall, CPU and peak memory.
run() {
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$WORK/$name.time" "$@" >"$WORK/$name.log" 2>&1 ||
    { echo "compare.sh: $name failed, see its log:" >&2; tail -20 "$WORK/$name.log" >&2; return 1; }
}

# SSIM of the output's picture against the source title scaled to the same size.
ssim() {
  ffmpeg -nostdin -v error -i "$1" -i "$SOURCE" \
    -lavfi "[1:v:0]scale=640:480:flags=bicubic[ref];[0:v:0][ref]ssim=stats_file=-" -f null - 2>/dev/null |
    awk '{for (i = 1; i <= NF; i++) if ($i ~ /^All:/) {split($i, p, ":"); s += p[2]; n++}}
         END {if (n) printf "%.4f", s / n; else printf "n/a"}'
}

# Picture-sound offset: every flash frame's time against the nearest beep onset (the end of a
# silence), both on the file's own time stamps. Prints "median worst" in milliseconds.
av_offset() {
  ffmpeg -nostdin -v error -copyts -i "$1" -map 0:v:0 \
    -vf "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=$WORK/yavg.txt" -f null - </dev/null
  ffmpeg -nostdin -copyts -i "$1" -map 0:a:0 -af "silencedetect=n=-30dB:d=0.3" -f null - </dev/null 2>&1 |
    awk '/silence_end:/ {for (i = 1; i <= NF; i++) if ($i == "silence_end:") print $(i + 1)}' >"$WORK/beeps.txt"
  awk '/pts_time:/ {split($0, a, "pts_time:"); t = a[2] + 0}
       /YAVG=/ {split($0, b, "="); if (b[2] + 0 > 200) print t}' "$WORK/yavg.txt" >"$WORK/flashes.txt"
  awk 'NR == FNR {beep[n++] = $1; next}
       {best = 1e9; for (i = 0; i < n; i++) {d = beep[i] - $1; if ((d < 0 ? -d : d) < (best < 0 ? -best : best)) best = d}
        if (best < 1e8 && (best < 0 ? -best : best) < 0.5) print best * 1000}' \
    "$WORK/beeps.txt" "$WORK/flashes.txt" | sort -g >"$WORK/offsets.txt"
  local count
  count=$(wc -l <"$WORK/offsets.txt")
  if ((count == 0)); then
    echo "n/a n/a"
    return
  fi
  local median worst
  median=$(awk -v n="$count" 'NR == int((n + 1) / 2) {printf "%.1f", $1}' "$WORK/offsets.txt")
  worst=$(awk '{a = $1 < 0 ? -$1 : $1; if (a > w) {w = a; s = $1}} END {printf "%.1f", s}' "$WORK/offsets.txt")
  echo "$median $worst ($count pairs)"
}

# HandBrakeCLI and ffmpeg let x264 choose its thread count (1.5 per processor); ours is a
# setting, given the same value here so that all three encode with the same x264 settings.
X264_THREADS=$(($(nproc) * 3 / 2))
((X264_THREADS < 1)) && X264_THREADS=1
((X264_THREADS > 8)) && X264_THREADS=8

# stats FILE [DECIMALS]: "median min max" of the numbers in FILE, one a line.
stats() {
  sort -g "$1" | awk -v d="${2:-2}" '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    f = "%." d "f"
    printf f " " f " " f, m, v[1], v[NR] }'
}

# cell MEDIAN MIN MAX: one figure as "median (min-max)".
cell() { printf "%s (%s-%s)" "$1" "$2" "$3"; }

report_tool() { # preset tool file
  local preset=$1 tool=$2 file=$3 wall cpu mem dur
  read -r -a wall <<<"$(stats "$WORK/$preset.$tool.wall")"
  read -r -a cpu <<<"$(stats "$WORK/$preset.$tool.cpu")"
  read -r -a mem <<<"$(stats "$WORK/$preset.$tool.mb" 0)"
  dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  printf "  %-13s wall %-22s cpu %-22s peak MB %-20s ssim %s  dur %.2f s  av offset ms %s\n" "$tool" \
    "$(cell "${wall[@]}")" "$(cell "${cpu[@]}")" "$(cell "${mem[@]}")" "$(ssim "$file")" "$dur" "$(av_offset "$file")"
}

for preset in "${PRESETS[@]}"; do
  for ((pair = 1; pair <= PAIRS; pair++)); do
    rm -rf "$WORK/out" "$WORK/handbrake.mp4"
    mkdir -p "$WORK/out"
    run kvcindermark "$CLI" convert "$DISC" --title 1 --profile 1 --output-folder "$WORK/out" --size 640x480 \
      --video-bitrate 1500 --audio-bitrate 128 --encoder-preset "$preset" --threads "$X264_THREADS" \
      --deinterlace "$DEINTERLACE"
    run handbrake HandBrakeCLI -i "$DISC" -t 1 -o "$WORK/handbrake.mp4" -f av_mp4 -e x264 \
      --encoder-preset "$preset" -b 1500 -E av_aac -B 128 -R 48 -6 stereo -w 640 -l 480 --crop 0:0:0:0 \
      --non-anamorphic -r 29.97 --cfr
    for tool in kvcindermark handbrake; do
      read -r wall user sys peak <"$WORK/$tool.time"
      echo "$wall" >>"$WORK/$preset.$tool.wall"
      awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f\n", u + s}' >>"$WORK/$preset.$tool.cpu"
      awk -v k="$peak" 'BEGIN {printf "%.0f\n", k / 1024}' >>"$WORK/$preset.$tool.mb"
    done
    # Ratios pair by pair: a pair ran close together in time, on the same machine load.
    paste <(tail -n 1 "$WORK/$preset.kvcindermark.wall") <(tail -n 1 "$WORK/$preset.handbrake.wall") |
      awk '{printf "%.3f\n", $1 / $2}' >>"$WORK/$preset.wall_ratio"
    paste <(tail -n 1 "$WORK/$preset.kvcindermark.cpu") <(tail -n 1 "$WORK/$preset.handbrake.cpu") |
      awk '{printf "%.3f\n", $1 / $2}' >>"$WORK/$preset.cpu_ratio"
    if ((pair == 1)); then
      cp "$(ls "$WORK"/out/*.mp4 | head -n 1)" "$WORK/$preset.kvcindermark.mp4"
      cp "$WORK/handbrake.mp4" "$WORK/$preset.handbrake.mp4"
    fi
    echo "compare.sh: $preset pair $pair of $PAIRS done" >&2
  done
done

echo "title 1 of $DISC to 640x480 H.264 1500 kbit/s + AAC 128 kbit/s, x264 threads $X264_THREADS;"
echo "kvcindermark-cli with --deinterlace $DEINTERLACE, HandBrakeCLI without comb detection or decomb;"
echo "$PAIRS alternating pairs per preset; figures are median (min-max)"
for preset in "${PRESETS[@]}"; do
  echo "x264 preset $preset"
  report_tool "$preset" kvcindermark "$WORK/$preset.kvcindermark.mp4"
  report_tool "$preset" handbrake "$WORK/$preset.handbrake.mp4"
  read -r -a wr <<<"$(stats "$WORK/$preset.wall_ratio" 3)"
  read -r -a cr <<<"$(stats "$WORK/$preset.cpu_ratio" 3)"
  printf "  ours / HandBrakeCLI: wall ratio %s, cpu ratio %s\n" "$(cell "${wr[@]}")" "$(cell "${cr[@]}")"
done

# What Auto deinterlacing (the default) costs on this progressive title: the same conversion at
# veryfast with --deinterlace auto and off in alternating pairs, the ratios auto / off.
for ((pair = 1; pair <= PAIRS; pair++)); do
  for choice in auto off; do
    rm -rf "$WORK/deint-$choice"
    mkdir -p "$WORK/deint-$choice"
    run "deint-$choice" "$CLI" convert "$DISC" --title 1 --profile 1 --output-folder "$WORK/deint-$choice" \
      --size 640x480 --video-bitrate 1500 --audio-bitrate 128 --encoder-preset veryfast --threads "$X264_THREADS" \
      --deinterlace "$choice"
  done
  read -r auto_wall auto_user auto_sys _ <"$WORK/deint-auto.time"
  read -r off_wall off_user off_sys _ <"$WORK/deint-off.time"
  awk -v a="$auto_wall" -v o="$off_wall" 'BEGIN {printf "%.3f\n", a / o}' >>"$WORK/deint.wall_ratio"
  awk -v a="$(awk -v u="$auto_user" -v s="$auto_sys" 'BEGIN {print u + s}')" \
    -v o="$(awk -v u="$off_user" -v s="$off_sys" 'BEGIN {print u + s}')" 'BEGIN {printf "%.3f\n", a / o}' \
    >>"$WORK/deint.cpu_ratio"
done
read -r -a dw <<<"$(stats "$WORK/deint.wall_ratio" 3)"
read -r -a dc <<<"$(stats "$WORK/deint.cpu_ratio" 3)"
printf "deinterlace auto / off at veryfast, %s pairs: wall ratio %s, cpu ratio %s\n" "$PAIRS" "$(cell "${dw[@]}")" \
  "$(cell "${dc[@]}")"
