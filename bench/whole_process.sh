#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times whole psnr processes against least-work programs with hyperfine, in
# rounds that alternate the commands, and prints medians over the rounds,
# ratios and peak resident memory. First checks that every way of reading
# prints the baselines' line.
#   bench/whole_process.sh BUILD_DIR [FRAMES] [ROUNDS]
# Files: a generated 1920x1080 4:2:0 pair of FRAMES frames, warm (in the page
# cache) and cold (both files dropped from it before each run). Pipes: the
# distorted file through cat. Small frames: 32 MiB of 16-byte frames (4x4,
# code 400) through two pipes and through one pipe named twice, against the
# same bytes as two files.
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
frames=${2:-240}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# interleave FRAME_BYTES SOURCE DISTORTED: their frames in turn, as one pipe
# named twice carries them.
interleave() {
  perl -e 'my $n = shift; open(my $a, "<", shift); open(my $b, "<", shift); binmode STDOUT;
    while (read($a, my $x, $n) == $n && read($b, my $y, $n) == $n) { print $x, $y }' "$@"
}

"$build/make_demo_pair" 1920 1080 "$frames" src.yuv dst.yuv
head -c $((32 << 20)) src.yuv >small_src.yuv
head -c $((32 << 20)) dst.yuv >small_dst.yuv
interleave 16 small_src.yuv small_dst.yuv >small_pairs.yuv
cat ./*.yuv >/dev/null

psnr="$build/psnr 1920 1080 420"
drop='dd if=src.yuv iflag=nocache count=0 status=none; dd if=dst.yuv iflag=nocache count=0 status=none'
declare -A commands=(
  [psnr_files]="$psnr src.yuv dst.yuv"
  [mapped_files]="$build/mapped_baseline 1920 1080 src.yuv dst.yuv"
  [positioned_files]="$build/positioned_baseline 1920 1080 src.yuv dst.yuv"
  [psnr_multiplex]="$psnr src.yuv dst.yuv multiplex"
  [mapped_multiplex]="$build/mapped_baseline 1920 1080 src.yuv dst.yuv multiplex"
  [positioned_multiplex]="$build/positioned_baseline 1920 1080 src.yuv dst.yuv multiplex"
  [psnr_pipe]="cat dst.yuv | $psnr src.yuv /dev/stdin"
  [cat_pipe]="cat dst.yuv | cat >/dev/null"
  [small_files]="$build/psnr 4 4 400 small_src.yuv small_dst.yuv"
  [small_two_pipes]="$build/psnr 4 4 400 <(cat small_src.yuv) <(cat small_dst.yuv)"
  [small_one_pipe]="cat small_pairs.yuv | $build/psnr 4 4 400 /dev/stdin /dev/stdin"
)
cold=(psnr_files mapped_files positioned_files)

expected=$("$build/mapped_baseline" 1920 1080 src.yuv dst.yuv)
expected_multiplex=$("$build/mapped_baseline" 1920 1080 src.yuv dst.yuv multiplex)
expected_small=$(bash -c "${commands[small_files]}")
check() {
  local printed
  printed=$(bash -c "${commands[$1]}")
  if [ "$printed" != "$2" ]; then
    echo "$1 printed '$printed', expected '$2'" >&2
    exit 1
  fi
}
for name in psnr_files positioned_files psnr_pipe; do check "$name" "$expected"; done
for name in psnr_multiplex positioned_multiplex; do check "$name" "$expected_multiplex"; done
for name in small_two_pipes small_one_pipe; do check "$name" "$expected_small"; done

# Each round runs every command a few times, one command after another; the
# cold commands drop both files from the page cache before each run.
warm=()
for name in "${!commands[@]}"; do warm+=(-n "$name" "${commands[$name]}"); done
cold_runs=()
for name in "${cold[@]}"; do cold_runs+=(-n "cold_$name" "${commands[$name]}"); done
for ((round = 0; round < rounds; round++)); do
  hyperfine --shell=bash --warmup 1 --runs 3 --style none --export-csv "warm_$round.csv" "${warm[@]}" >/dev/null 2>&1
  hyperfine --shell=bash --runs 3 --style none --prepare "$drop" --export-csv "cold_$round.csv" \
    "${cold_runs[@]}" >/dev/null 2>&1
done

# The median over the rounds of each command's median, in seconds.
declare -A medians
while IFS=, read -r name value; do medians[$name]=$value; done < <(
  cat warm_*.csv cold_*.csv | awk -F, '$1 != "command" { print $1 "," $4 }' | sort -t, -k1,1 -k2,2g |
    awk -F, '{ n[$1]++; v[$1, n[$1]] = $2 }
      END { for (c in n) print c "," v[c, int((n[c] + 1) / 2)] }')
faster() { awk -v a="${medians[$1]}" -v b="${medians[$2]}" 'BEGIN { print (a < b ? a : b) }'; }
row() { # label, psnr command, baseline label, baseline seconds
  awk -v l="$1" -v p="${medians[$2]}" -v bl="$3" -v b="$4" \
    'BEGIN { printf "| %s | %.3f s | %s, %.3f s | %.2f |\n", l, p, bl, b, p / b }'
}
echo "1920x1080 4:2:0, $frames frames ($(stat -c %s src.yuv) bytes each); medians of $rounds rounds of 3 runs"
echo
echo "| run | psnr | against | ratio |"
echo "|---|---|---|---|"
row "files, warm" psnr_files "faster least-work program" "$(faster mapped_files positioned_files)"
row "files, warm, multiplex" psnr_multiplex "faster least-work program" \
  "$(faster mapped_multiplex positioned_multiplex)"
row "files, warm" psnr_files "positioned least-work program" "${medians[positioned_files]}"
row "files, warm, multiplex" psnr_multiplex "positioned least-work program" "${medians[positioned_multiplex]}"
row "files, cold" cold_psnr_files "positioned least-work program, cold" "${medians[cold_positioned_files]}"
row "files, cold" cold_psnr_files "mapped least-work program, cold" "${medians[cold_mapped_files]}"
row "cat dst \| psnr ... src /dev/stdin" psnr_pipe "cat dst \| cat" "${medians[cat_pipe]}"
row "16-byte frames, two pipes" small_two_pipes "same bytes as two files" "${medians[small_files]}"
row "16-byte frames, one pipe named twice" small_one_pipe "same bytes as two files" "${medians[small_files]}"
echo
for name in mapped_files positioned_files mapped_multiplex positioned_multiplex; do
  printf '%s: %.3f s warm' "$name" "${medians[$name]}"
  [ -n "${medians[cold_$name]:-}" ] && printf ', %.3f s cold' "${medians[cold_$name]}"
  echo
done

# Peak resident memory on the 1080p pair for every kind of input.
"$build/make_demo_pair" 1920 1080 8 few_src.yuv few_dst.yuv
interleave 3110400 few_src.yuv few_dst.yuv >few_pairs.yuv
measure="/usr/bin/time -o rss.txt -f %M $psnr"
declare -A kinds=(
  [files]="$measure src.yuv dst.yuv"
  [files_multiplex]="$measure src.yuv dst.yuv multiplex"
  [file_and_pipe]="cat dst.yuv | $measure src.yuv /dev/stdin"
  [two_pipes]="$measure <(cat src.yuv) <(cat dst.yuv)"
  [one_pipe_named_twice]="cat few_pairs.yuv | $measure /dev/stdin /dev/stdin"
)
echo
for name in "${!kinds[@]}"; do
  bash -c "${kinds[$name]}" >/dev/null
  echo "$name: peak resident $(cat rss.txt) KiB"
done
