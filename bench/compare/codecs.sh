#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Today's codecs beside HandBrakeCLI at equal settings: title 1 of the 3-minute NTSC bench disc
# converted by kvcindermark-cli ("MP4 - H.265 Video", "MP4 - AV1 Video", "WebM - VP9 Video") and
# by HandBrakeCLI with the same encoder, 640x480, 1500 kbit/s video, the same speed preset and
# audio. Prints for each run: wall seconds, CPU seconds, peak memory and SSIM against the source
# title scaled to 640x480.
#
#   bench/compare/codecs.sh [BUILD_DIR]      (default: build)
#
# Installs HandBrakeCLI (Debian package handbrake-cli) when it is missing and authors the bench
# disc with tests/fixtures/author_discs.sh when it is not there yet.
# shellcheck source=bench/compare/prelude.sh
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
THREADS=$(nproc)

# Each codec: our profile ID, our --encoder-preset (x264's name of the rank we map to the
# encoder's setting), our audio rate; HandBrakeCLI's container, encoder, its speed arguments and
# audio. Speed ranks: x265 "veryfast"; SVT-AV1 "faster" = preset 10; VP9 "faster" = cpu-used 5.
CODECS=(
  "x265|11|veryfast|128|av_mp4|x265|--encoder-preset veryfast|av_aac|128|mp4"
  "svt-av1|12|faster|128|av_mp4|svt_av1|--encoder-preset 10|av_aac|128|mp4"
  "vp9|14|faster|96|av_webm|VP9|-x deadline=good:cpu-used=5:row-mt=1|opus|96|webm"
)

# measure NAME FOLDER COMMAND...: runs the command under /usr/bin/time and prints the row for
# the one file it wrote into FOLDER.
measure() {
  local name=$1 folder=$2 file
  shift 2
  mkdir -p "$folder"
  if ! /usr/bin/time -f "%e %U %S %M" -o "$WORK/time" "$@" >"$WORK/$name.log" 2>&1 ||
    ! file=$(find "$folder" -maxdepth 1 -type f -size +0 | head -n 1) || [[ -z $file ]]; then
    printf "%-22s failed: %s\n" "$name" "$(tail -n 1 "$WORK/$name.log")"
    return
  fi
  local wall user sys peak similarity
  read -r wall user sys peak <"$WORK/time"
  # ffmpeg's ssim filter prints its mean over the file as "SSIM ... All:<value>".
  similarity=$(ffmpeg -nostdin -i "$file" -i "$SOURCE" \
    -lavfi "[1:v:0]scale=640:480:flags=bicubic[ref];[0:v:0][ref]ssim" -f null - 2>&1 |
    sed -n 's/.*SSIM .*All:\([0-9.]*\).*/\1/p' | tail -n 1)
  awk -v n="$name" -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" -v q="${similarity:-n/a}" \
    -v b="$(stat -c %s "$file")" 'BEGIN {printf "%-22s %8s %8.1f %10.0f %8s %8.0f\n", n, w, u + s, p / 1024, q, b / 1024}'
}

printf "%-22s %8s %8s %10s %8s %8s\n" run wall_s cpu_s peak_MB ssim size_kB
for entry in "${CODECS[@]}"; do
  IFS='|' read -r codec profile preset ourAudio hbFormat hbEncoder hbSpeed hbAudio hbAudioRate ext <<<"$entry"
  measure "kvcindermark $codec" "$WORK/ours-$codec" \
    "$CLI" convert "$DISC" --title 1 --profile "$profile" --output-folder "$WORK/ours-$codec" --size 640x480 \
    --video-bitrate 1500 --audio-bitrate "$ourAudio" --encoder-preset "$preset" --threads "$THREADS"
  # shellcheck disable=SC2086 # the speed arguments are two words
  measure "HandBrakeCLI $codec" "$WORK/handbrake-$codec" \
    HandBrakeCLI -i "$DISC" -t 1 -o "$WORK/handbrake-$codec/title1.$ext" -f "$hbFormat" -e "$hbEncoder" $hbSpeed \
    -b 1500 -E "$hbAudio" -B "$hbAudioRate" -R 48 -6 stereo -w 640 -l 480 --crop 0:0:0:0 --non-anamorphic \
    -r 29.97 --cfr
done
