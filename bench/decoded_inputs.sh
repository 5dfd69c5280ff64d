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

declare -A commands=(
  [report]="$build/psnr-report --planes yuv --threads $threads src.y4m enc.mkv"
  [decode]="ffmpeg -v error -threads $threads -i src.y4m -threads $threads -i enc.mkv -map 0:v -map 1:v -f null -"
  [filter]="ffmpeg -v error -threads $threads -i src.y4m -threads $threads -i enc.mkv -lavfi [0:v][1:v]psnr -f null -"
  [encodes]="$build/psnr-report --planes yuv --threads $threads enc.mkv other.mkv"
  [decode_both]="ffmpeg -v error -threads $threads -i enc.mkv -threads $threads -i other.mkv -map 0:v -map 1:v -f null -"
)
names=(report decode filter encodes decode_both)
cat src.y4m enc.mkv other.mkv >/dev/null
for name in "${names[@]}"; do
  : >"$name.times"
done
for ((round = 0; round < rounds; round++)); do
  arguments=()
  for name in "${names[@]}"; do
    arguments+=(-n "$name" "${commands[$name]}")
  done
  hyperfine -N -w 1 -r 1 --export-json round.json "${arguments[@]}" >/dev/null 2>&1
  for name in "${names[@]}"; do
    python3 -c "import json,sys; print([r['mean'] for r in json.load(open('round.json'))['results'] if r['command'] == sys.argv[1]][0])" "$name" >>"$name.times"
  done
done
median() { sort -g "$1.times" | awk '{a[NR] = $1} END {print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN {printf "%.2f", a / b}'; }
echo "| command | median s | ratio |"
echo "|---|---|---|"
for name in "${names[@]}"; do
  against=$([ "$name" = encodes ] || [ "$name" = decode_both ] && echo decode_both || echo decode)
  echo "| $name | $(median "$name") | $(ratio "$name" "$against")× of $against |"
done
echo
echo "psnr-report against the psnr filter: $(ratio report filter)×"
"$build/peak_memory" ${commands[report]} >/dev/null 2>peak.txt
echo "psnr-report's peak private and resident memory (KiB): $(tail -1 peak.txt)"
