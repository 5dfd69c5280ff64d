#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times psnr-report on decoded inputs against ffmpeg with hyperfine, warm, in
# rounds that alternate the commands, and prints medians over the rounds,
# ratios and peak private memory as Markdown:
#   - a 1920x1080 8-bit x264 encode of FRAMES frames of testsrc2 beside its
#     Y4M source: every plane measured, against decoding the encode and
#     reading the source in one ffmpeg process (the least work) and against
#     ffmpeg's psnr filter;
#   - two encodes against each other, against decoding both.
#   bench/decoded_inputs.sh BUILD_DIR [FRAMES] [ROUNDS]
set -euo pipefail
for needed in hyperfine ffmpeg; do
  command -v "$needed" >/dev/null || { echo "decoded_inputs.sh needs $needed (Debian: $needed)" >&2; exit 1; }
done
build=$(cd "${1:?build directory}" && pwd)
# shellcheck source=bench/rounds.sh
source "$(dirname "$0")/rounds.sh"
frames=${2:-240}
rounds=${3:-5}
for program in psnr-report peak_memory; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build everything first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=24 -frames:v "$frames" -pix_fmt yuv420p src.y4m
ffmpeg -v error -i src.y4m -c:v libx264 -preset veryfast -crf 23 enc.mkv
ffmpeg -v error -i src.y4m -c:v libx264 -preset veryfast -crf 32 other.mkv
threads=$(nproc)
both="ffmpeg -v error -threads $threads -i"
declare -A commands=(
  [report]="$build/psnr-report --planes yuv --threads $threads src.y4m enc.mkv"
  [decode]="$both src.y4m -threads $threads -i enc.mkv -map 0:v -map 1:v -f null -"
  [filter]="$both src.y4m -threads $threads -i enc.mkv -lavfi '[0:v][1:v]psnr' -f null -"
  [encodes]="$build/psnr-report --planes yuv --threads $threads enc.mkv other.mkv"
  [decode_both]="$both enc.mkv -threads $threads -i other.mkv -map 0:v -map 1:v -f null -"
)
cat src.y4m enc.mkv other.mkv >/dev/null
time_rounds warm "" report decode filter encodes decode_both
read_medians
row() { # label, command, baseline label, baseline command
  awk -v l="$1" -v p="${medians[warm_$2]}" -v bl="$3" -v b="${medians[warm_$4]}" \
    'BEGIN { printf "| %s | %.3f s | %s, %.3f s | %.2f |\n", l, p, bl, b, p / b }'
}
echo "1920x1080 4:2:0 x264, $frames frames; medians of $rounds rounds of 3 runs; $threads threads"
echo
echo "| run | psnr-report | against | ratio |"
echo "|---|---|---|---|"
row "source and encode, every plane" report "ffmpeg decoding both" decode
row "source and encode, every plane" report "ffmpeg's psnr filter" filter
row "two encodes, every plane" encodes "ffmpeg decoding both" decode_both
"$build/peak_memory" ${commands[report]} >/dev/null 2>peak.txt
echo
echo "psnr-report's peak private and resident memory, source and encode: $(tail -1 peak.txt) KiB"
