#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# How well the interlaced video of the fields test disc (its first 30 s: a pattern moving 6 pixels
# a field, woven top field first) is deinterlaced: kvcindermark-cli with --deinterlace auto and
# HandBrakeCLI with its decomb default (comb detection, then decomb on the combed pictures), both
# at the same size, rate, x264 preset and video bitrate, each compared by SSIM with one reference.
#
# The reference is the disc's own MPEG-2 pictures, decoded and deinterlaced by ffmpeg's bwdif at
# full quality (every picture, one picture a frame, no scaling before it, nothing encoded after
# it), then scaled as the two outputs are. It shares the disc's coding, which both tools start
# from, so what SSIM measures is what the deinterlacing and the encoding lose. It leans towards
# bwdif-like results (ours uses bwdif); the raw woven pictures are printed beside it as the floor
# that no deinterlacing at all reaches.
#
#   bench/compare/deinterlace.sh [BUILD_DIR [PRESET [KBPS]]]
#       (defaults: build, veryfast, 3000)
#
# Installs HandBrakeCLI (Debian package handbrake-cli) when it is missing and authors the test
# discs with tests/fixtures/author_discs.sh when the fields disc is not there yet.
# shellcheck source=bench/compare/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"
PRESET=${2:-veryfast}
KBPS=${3:-3000}
SECONDS_=30

FIELDS="$BUILD/discs/fields"
# Its first 30 s are the same in every version of the disc: one there already will do.
[[ -d $FIELDS/VIDEO_TS ]] || "$ROOT/tests/fixtures/author_discs.sh" "$BUILD/discs" all >/dev/null
FIELDS_VOBS="concat:$(ls "$FIELDS"/VIDEO_TS/VTS_01_[1-9].VOB | paste -sd'|')"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

"$CLI" convert "$FIELDS" --title 1 --profile 1 --output-folder "$WORK" --start 0 --end "$SECONDS_" \
  --size 640x480 --video-bitrate "$KBPS" --encoder-preset "$PRESET" --deinterlace auto >"$WORK/ours.log" 2>&1 ||
  { echo "deinterlace.sh: kvcindermark-cli failed:" >&2; tail -20 "$WORK/ours.log" >&2; exit 1; }
mv "$WORK"/fields*.mp4 "$WORK/ours.mp4"
HandBrakeCLI -i "$FIELDS" -t 1 --stop-at "duration:$SECONDS_" -o "$WORK/handbrake.mp4" -f av_mp4 -e x264 \
  --encoder-preset "$PRESET" -b "$KBPS" -E av_aac -B 128 -w 640 -l 480 --crop 0:0:0:0 --non-anamorphic \
  -r 29.97 --cfr --comb-detect --decomb >"$WORK/handbrake.log" 2>&1 ||
  { echo "deinterlace.sh: HandBrakeCLI failed:" >&2; tail -20 "$WORK/handbrake.log" >&2; exit 1; }

# The reference and the woven pictures as they are, 640x480, lossless.
ffmpeg -nostdin -v error -i "$FIELDS_VOBS" -t "$SECONDS_" -an \
  -vf "bwdif=mode=send_frame:parity=auto:deint=all,scale=640:480:flags=bicubic" -c:v ffv1 "$WORK/reference.mkv"
ffmpeg -nostdin -v error -i "$FIELDS_VOBS" -t "$SECONDS_" -an -vf "scale=640:480:flags=bicubic" -c:v ffv1 \
  "$WORK/woven.mkv"

# ssim FILE: mean SSIM (All) of FILE's pictures against the reference, picture by picture in order.
ssim() {
  ffmpeg -nostdin -v error -i "$1" -i "$WORK/reference.mkv" \
    -lavfi "[0:v:0]setpts=N/(30000/1001)/TB[a];[1:v:0]setpts=N/(30000/1001)/TB[b];[a][b]ssim=stats_file=-" \
    -f null - 2>/dev/null |
    awk '{for (i = 1; i <= NF; i++) if ($i ~ /^All:/) {split($i, p, ":"); s += p[2]; n++}}
         END {if (n) printf "%.4f over %d pictures", s / n, n; else printf "n/a"}'
}

# combed FILE: pictures idet still finds interlaced, of all it looked at.
combed() {
  ffmpeg -nostdin -i "$1" -an -vf idet -f null - 2>&1 |
    awk '/Multi frame detection/ {for (i = 1; i < NF; i++) v[$i] = $(i + 1)
      t = v["TFF:"] + v["BFF:"]; a = t + v["Progressive:"] + v["Undetermined:"]} END {printf "%d of %d", t, a}'
}

echo "fields disc, 0-${SECONDS_} s, 640x480, x264 $PRESET, $KBPS kbit/s; SSIM against bwdif on the disc's pictures"
for name in ours handbrake woven; do
  file="$WORK/$name.mp4"
  [[ $name == woven ]] && file="$WORK/woven.mkv"
  printf "  %-10s ssim %-28s combed (idet) %s\n" "$name" "$(ssim "$file")" "$(combed "$file")"
done
