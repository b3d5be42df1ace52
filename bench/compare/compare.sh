#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Converts title 1 of the 3-minute NTSC bench disc to H.264/AAC MP4 at 640x480, 1500 kbit/s
# video, 128 kbit/s audio, x264 preset medium, with kvcindermark-cli, HandBrakeCLI and ffmpeg,
# and prints for each: wall seconds, CPU seconds, peak memory, SSIM against the source title and
# the picture-sound offset (median and worst) measured from the disc's white flash frames and
# beeps, one of each at every whole second.
#
#   bench/compare/compare.sh [BUILD_DIR]      (default: build)
#
# Installs HandBrakeCLI (Debian package handbrake-cli) when it is missing and authors the bench
# disc with tests/fixtures/author_discs.sh when it is not there yet.
# shellcheck source=bench/compare/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"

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

OUT="$WORK/out"
mkdir -p "$OUT"
run kvcindermark "$CLI" convert "$DISC" --title 1 --profile 1 --output-folder "$OUT" --size 640x480 \
  --video-bitrate 1500 --audio-bitrate 128 --encoder-preset medium --threads "$X264_THREADS"
OURS=$(ls "$OUT"/*.mp4 | head -n 1)

run handbrake HandBrakeCLI -i "$DISC" -t 1 -o "$WORK/handbrake.mp4" -f av_mp4 -e x264 --encoder-preset medium \
  -b 1500 -E av_aac -B 128 -R 48 -6 stereo -w 640 -l 480 --crop 0:0:0:0 --non-anamorphic -r 29.97 --cfr

run ffmpeg ffmpeg -nostdin -y -i "$SOURCE" -map 0:v:0 -map 0:a:0 -vf scale=640:480:flags=bicubic \
  -c:v libx264 -preset medium -b:v 1500k -c:a aac -b:a 128k -ar 48000 -ac 2 "$WORK/ffmpeg.mp4"

printf "%-14s %8s %8s %10s %8s %10s %s\n" tool wall_s cpu_s peak_MB ssim dur_s "av_offset_ms median worst"
for name in kvcindermark handbrake ffmpeg; do
  case $name in
    kvcindermark) file=$OURS ;;
    *) file="$WORK/$name.mp4" ;;
  esac
  read -r wall user sys peak <"$WORK/$name.time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.1f", u + s}')
  mb=$(awk -v k="$peak" 'BEGIN {printf "%.0f", k / 1024}')
  dur=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  printf "%-14s %8s %8s %10s %8s %10.2f %s\n" "$name" "$wall" "$cpu" "$mb" "$(ssim "$file")" "$dur" "$(av_offset "$file")"
done
