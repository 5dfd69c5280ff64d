#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Times whole psnr and psnr-report processes against least-work programs with
# hyperfine, in rounds that alternate the commands, and prints medians over
# the rounds, ratios and peak memory (private: anonymous pages and page
# tables; resident, which counts mapped pages of the files too) as Markdown.
# First checks that every way of reading prints the baselines' line.
#   bench/whole_process.sh BUILD_DIR [FRAMES] [ROUNDS]
# Files: a generated 1920x1080 4:2:0 pair of FRAMES frames, and the same as
# 10-bit samples, warm in the page cache as copies written with 8 MiB writes
# (large folios) and with 4 KiB writes (single pages), each state made just
# before it is timed; luma alone (psnr), and every plane (psnr-report) against
# least-work programs that sum every byte; cold (both files dropped before
# each run); and warm again after a cold psnr run or after cat read them. Pipes: the distorted file through cat. Small frames:
# 32 MiB of 16-byte frames through two pipes and one pipe named twice, against
# the same bytes as two files. Workers: psnr on 1 to all processors here.
# psnr-report --align auto on the warm pair, against the run without it.
set -euo pipefail
command -v hyperfine >/dev/null || { echo "whole_process.sh needs hyperfine (Debian: hyperfine)" >&2; exit 1; }
build=$(cd "${1:?build directory}" && pwd)
# shellcheck source=bench/rounds.sh
source "$(dirname "$0")/rounds.sh"
frames=${2:-240}
rounds=${3:-5}
for program in psnr psnr-report psnr_maps psnr_positioned_reads mapped_baseline positioned_baseline \
  forced_workers make_demo_pair peak_memory; do
  [ -x "$build/$program" ] || { echo "$build/$program is missing: build everything first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# interleave FRAME_BYTES SOURCE DISTORTED: their frames in turn, as one pipe
# named twice carries them.
interleave() {
  perl -e 'my $n = shift; open(my $a, "<", shift); open(my $b, "<", shift); binmode STDOUT;
    while (read($a, my $x, $n) == $n && read($b, my $y, $n) == $n) { print $x, $y }' "$@"
}
# y4m FILE: the 1080p frames of FILE as Y4M, every frame line bare.
y4m() {
  perl -e 'my $n = 3110400; open(my $a, "<", shift); binmode STDOUT;
    print "YUV4MPEG2 W1920 H1080 F25:1 Ip A1:1 C420jpeg\n";
    while (read($a, my $x, $n) == $n) { print "FRAME\n", $x }' "$1" | dd of="$2" bs=8M iflag=fullblock status=none
}
# copies BLOCK: src.yuv and dst.yuv, and their 10-bit forms, written anew
# with writes of BLOCK bytes.
copies() {
  rm -f src.yuv dst.yuv src10.yuv dst10.yuv
  dd if=made_src.yuv of=src.yuv bs="$1" status=none
  dd if=made_dst.yuv of=dst.yuv bs="$1" status=none
  dd if=made_src10.yuv of=src10.yuv bs="$1" status=none
  dd if=made_dst10.yuv of=dst10.yuv bs="$1" status=none
}
drop='for f in src.yuv dst.yuv src10.yuv dst10.yuv; do dd if=$f iflag=nocache count=0 status=none; done'

"$build/make_demo_pair" 1920 1080 "$frames" made_src.yuv made_dst.yuv
"$build/make_demo_pair" 1920 1080 "$frames" made_src10.yuv made_dst10.yuv 10
head -c $((32 << 20)) made_src.yuv >small_src.yuv
head -c $((32 << 20)) made_dst.yuv >small_dst.yuv
interleave 16 small_src.yuv small_dst.yuv >small_pairs.yuv
y4m made_src.yuv src.y4m
y4m made_dst.yuv dst.y4m
copies 8M

psnr="$build/psnr 1920 1080 420"
report="$build/psnr-report --planes yuv --size 1920x1080 --pixel-format"
declare -A commands=(
  [report_planes]="$report yuv420p src.yuv dst.yuv"
  [report_aligned]="$report yuv420p --align auto src.yuv dst.yuv"
  [mapped_planes]="$build/mapped_baseline 1920 1080 src.yuv dst.yuv planes"
  [positioned_planes]="$build/positioned_baseline 1920 1080 src.yuv dst.yuv planes"
  [report_10bit]="$report yuv420p10le src10.yuv dst10.yuv"
  [mapped_10bit]="$build/mapped_baseline 1920 1080 src10.yuv dst10.yuv planes16"
  [positioned_10bit]="$build/positioned_baseline 1920 1080 src10.yuv dst10.yuv planes16"
  [psnr]="$psnr src.yuv dst.yuv"
  [mapped]="$build/mapped_baseline 1920 1080 src.yuv dst.yuv"
  [positioned]="$build/positioned_baseline 1920 1080 src.yuv dst.yuv"
  [psnr_multiplex]="$psnr src.yuv dst.yuv multiplex"
  [mapped_multiplex]="$build/mapped_baseline 1920 1080 src.yuv dst.yuv multiplex"
  [positioned_multiplex]="$build/positioned_baseline 1920 1080 src.yuv dst.yuv multiplex"
  [psnr_pipe]="cat dst.yuv | $psnr src.yuv /dev/stdin"
  [cat_pipe]="cat dst.yuv | cat >/dev/null"
  [psnr_y4m]="$psnr src.y4m dst.y4m"
  [psnr_y4m_pipe]="cat dst.y4m | $psnr src.y4m /dev/stdin"
  [small_files]="$build/psnr 4 4 400 small_src.yuv small_dst.yuv"
  [small_two_pipes]="$build/psnr 4 4 400 <(cat small_src.yuv) <(cat small_dst.yuv)"
  [small_one_pipe]="cat small_pairs.yuv | $build/psnr 4 4 400 /dev/stdin /dev/stdin"
)
check() {
  local printed
  printed=$(bash -c "$1")
  [ "$printed" = "$2" ] || { echo "'$1' printed '$printed', expected '$2'" >&2; exit 1; }
}
for mode in "" multiplex; do
  expected=$("$build/mapped_baseline" 1920 1080 src.yuv dst.yuv $mode)
  for program in psnr psnr_maps psnr_positioned_reads; do
    check "$build/$program 1920 1080 420 src.yuv dst.yuv $mode" "$expected"
  done
  check "$build/positioned_baseline 1920 1080 src.yuv dst.yuv $mode" "$expected"
  check "$build/forced_workers 16 1920 1080 420 src.yuv dst.yuv $mode" "$expected"
done
for name in psnr_pipe psnr_y4m psnr_y4m_pipe; do
  check "${commands[$name]}" "$("$build/mapped_baseline" 1920 1080 src.yuv dst.yuv)"
done
for name in small_two_pipes small_one_pipe; do check "${commands[$name]}" "$(bash -c "${commands[small_files]}")"; done
# psnr-report's luma mean is psnr's figure.
check "$build/psnr-report --output json --size 1920x1080 --pixel-format yuv420p src.yuv dst.yuv 2>/dev/null |
  sed -n 's/.*\"y\": {\"mean\": \([0-9.]*\),.*/avgerage psnr:\1/p'" "$("$build/mapped_baseline" 1920 1080 src.yuv dst.yuv)"

# --align auto finds nothing in this pair: its output is the plain run's.
[ "$(bash -c "${commands[report_aligned]}" 2>/dev/null)" = "$(bash -c "${commands[report_planes]}" 2>/dev/null)" ] ||
  { echo "--align auto changed the rows of a pair with nothing to find" >&2; exit 1; }

files=(psnr mapped positioned psnr_multiplex mapped_multiplex positioned_multiplex report_planes mapped_planes
  positioned_planes report_10bit mapped_10bit positioned_10bit)
time_rounds large "" "${files[@]}" psnr_y4m report_aligned
time_rounds pipes "" psnr_pipe cat_pipe small_files small_two_pipes small_one_pipe psnr_y4m_pipe
copies 4k
time_rounds single "" "${files[@]}"
copies 8M
time_rounds cold "$drop" "${files[@]}"
# A warm run after a cold psnr run, or after cat read the files.
for mode in "" _multiplex; do
  time_rounds "after_psnr$mode" "$drop; ${commands[psnr$mode]} >/dev/null" "psnr$mode"
  time_rounds "after_cat$mode" "$drop; cat src.yuv dst.yuv >/dev/null" "psnr$mode"
done
copies 8M
processors=$(nproc)
counts=()
for ((n = 1; n <= processors; n++)); do
  commands[workers_$n]="taskset -c 0-$((n - 1)) ${commands[psnr]}"
  counts+=("workers_$n")
done
time_rounds cpus "" "${counts[@]}"

read_medians
faster() { awk -v a="${medians[$1]}" -v b="${medians[$2]}" 'BEGIN { print (a < b ? a : b) }'; }
row() { # label, psnr command, baseline label, baseline seconds
  awk -v l="$1" -v p="${medians[$2]}" -v bl="$3" -v b="$4" \
    'BEGIN { printf "| %s | %.3f s | %s, %.3f s | %.2f |\n", l, p, bl, b, p / b }'
}
echo "1920x1080 4:2:0, $frames frames ($(stat -c %s src.yuv) bytes each); medians of $rounds rounds of 3 runs;" \
  "$(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), Linux $(uname -r)"
echo
echo "| run | psnr | against | ratio |"
echo "|---|---|---|---|"
for state in large single; do
  words=$([ $state = large ] && echo "8 MiB writes" || echo "4 KiB writes")
  for mode in "" _multiplex; do
    row "files written with $words, warm${mode:+, multiplex}" "${state}_psnr$mode" "faster least-work program" \
      "$(faster "${state}_mapped$mode" "${state}_positioned$mode")"
  done
  for depth in planes 10bit; do
    what=$([ $depth = planes ] && echo "every plane" || echo "every plane of 10 bits")
    row "$what (psnr-report), $words, warm" "${state}_report_$depth" "faster least-work program" \
      "$(faster "${state}_mapped_$depth" "${state}_positioned_$depth")"
  done
done
for mode in "" _multiplex; do
  row "files, cold${mode:+, multiplex}" "cold_psnr$mode" "positioned least-work program, cold" \
    "${medians[cold_positioned$mode]}"
  row "warm after a cold run${mode:+, multiplex}" "after_psnr${mode}_psnr$mode" "warm after cat" \
    "${medians[after_cat${mode}_psnr$mode]}"
done
row "cat dst \| psnr ... src /dev/stdin" pipes_psnr_pipe "cat dst \| cat" "${medians[pipes_cat_pipe]}"
row "every plane, --align auto (psnr-report), warm" large_report_aligned "the run without it" \
  "${medians[large_report_planes]}"
row "Y4M files, warm" large_psnr_y4m "the same frames as raw files" "${medians[large_psnr]}"
row "cat dst.y4m \| psnr ... src.y4m /dev/stdin" pipes_psnr_y4m_pipe "the same frames as raw" \
  "${medians[pipes_psnr_pipe]}"
row "16-byte frames, two pipes" pipes_small_two_pipes "same bytes as two files" "${medians[pipes_small_files]}"
row "16-byte frames, one pipe named twice" pipes_small_one_pipe "same bytes as two files" \
  "${medians[pipes_small_files]}"
for ((n = 1; n <= processors; n++)); do
  row "workers: $n (taskset), warm" "cpus_workers_$n" "one worker" "${medians[cpus_workers_1]}"
done
echo
for state in large single cold; do
  for name in mapped positioned mapped_multiplex positioned_multiplex mapped_planes positioned_planes \
    mapped_10bit positioned_10bit; do
    printf '%s %s: %.3f s\n' "$state" "$name" "${medians[${state}_$name]}"
  done
done

# Peak memory on the 1080p pair for every kind of input, with the workers
# psnr chooses here and with 16: private (anonymous pages and page tables)
# and resident (mapped pages of the files too, which are their page cache).
"$build/make_demo_pair" 1920 1080 8 few_src.yuv few_dst.yuv
interleave 3110400 few_src.yuv few_dst.yuv >few_pairs.yuv
echo
echo "| input | psnr: private, resident | 16 workers: private, resident |"
echo "|---|---|---|"
declare -A kinds=(
  [files]="%s src.yuv dst.yuv"
  [files_multiplex]="%s src.yuv dst.yuv multiplex"
  [file_and_pipe]="cat dst.yuv | %s src.yuv /dev/stdin"
  [two_pipes]="%s <(cat src.yuv) <(cat dst.yuv)"
  [one_pipe_named_twice]="cat few_pairs.yuv | %s /dev/stdin /dev/stdin"
)
# mib: the last line peak_memory wrote to peak.txt, in MiB.
mib() { tail -1 peak.txt | awk '{ printf "%.1f MiB, %.1f MiB", $1 / 1024, $2 / 1024 }'; }
for name in files files_multiplex file_and_pipe two_pipes one_pipe_named_twice; do
  peaks=()
  for program in "$build/psnr" "$build/forced_workers 16"; do
    # shellcheck disable=SC2059
    bash -c "$(printf "${kinds[$name]}" "$build/peak_memory $program 1920 1080 420")" >/dev/null 2>peak.txt
    peaks+=("$(mib)")
  done
  echo "| $name | ${peaks[0]} | ${peaks[1]} |"
done
for depth in planes 10bit; do
  bash -c "$build/peak_memory ${commands[report_$depth]}" >/dev/null 2>peak.txt
  echo "| psnr-report, $depth | $(mib) | |"
done
