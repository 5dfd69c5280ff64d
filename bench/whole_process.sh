#!/usr/bin/env bash
# Times the whole psnr process against its baselines on a generated 1080p
# 4:2:0 pair in the page cache, in alternation, and prints medians and ratios.
# bench/whole_process.sh BUILD_DIR [FRAMES] [RUNS]
set -euo pipefail
build=${1:?build directory}
frames=${2:-240}
runs=${3:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/make_demo_pair" 1920 1080 "$frames" "$work/src.yuv" "$work/dst.yuv"
cat "$work/src.yuv" "$work/dst.yuv" >/dev/null

declare -A commands=(
  [psnr_files]="$build/psnr 1920 1080 420 $work/src.yuv $work/dst.yuv"
  [psnr_multiplex]="$build/psnr 1920 1080 420 $work/src.yuv $work/dst.yuv multiplex"
  [psnr_pipes]="$build/psnr 1920 1080 420 <(cat $work/src.yuv) <(cat $work/dst.yuv)"
  [mapped_baseline]="$build/mapped_baseline 1920 1080 $work/src.yuv $work/dst.yuv"
  [cat_pipes]="cat $work/src.yuv | cat >/dev/null & cat $work/dst.yuv | cat >/dev/null; wait"
)
if command -v ffmpeg >/dev/null; then
  commands[ffmpeg_psnr]="ffmpeg -loglevel error -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i $work/dst.yuv -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i $work/src.yuv -lavfi psnr -f null -"
fi

# Every way of reading must print the baseline's line.
expected=$("$build/mapped_baseline" 1920 1080 "$work/src.yuv" "$work/dst.yuv")
for name in psnr_files psnr_pipes; do
  printed=$(bash -c "${commands[$name]}")
  if [ "$printed" != "$expected" ]; then
    echo "$name printed '$printed', the baseline '$expected'" >&2
    exit 1
  fi
done

declare -A times
for ((run = 0; run < runs; run++)); do
  for name in "${!commands[@]}"; do
    start=$(date +%s.%N)
    bash -c "${commands[$name]}" >/dev/null
    end=$(date +%s.%N)
    times[$name]+="$(awk -v s="$start" -v e="$end" 'BEGIN {print e - s}') "
  done
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
declare -A medians
for name in "${!commands[@]}"; do
  medians[$name]=$(echo "${times[$name]}" | median)
  printf '%-16s median %.4f s over %d runs\n' "$name" "${medians[$name]}" "$runs"
done
printf 'psnr_files / mapped_baseline: %s\n' "$(ratio "${medians[psnr_files]}" "${medians[mapped_baseline]}")"
printf 'psnr_multiplex / mapped_baseline: %s\n' "$(ratio "${medians[psnr_multiplex]}" "${medians[mapped_baseline]}")"
printf 'psnr_pipes / cat_pipes:       %s\n' "$(ratio "${medians[psnr_pipes]}" "${medians[cat_pipes]}")"
if [ -n "${medians[ffmpeg_psnr]:-}" ]; then
  printf 'ffmpeg_psnr / psnr_files:     %s\n' "$(ratio "${medians[ffmpeg_psnr]}" "${medians[psnr_files]}")"
fi
if [ -x /usr/bin/time ]; then
  for name in psnr_files psnr_multiplex psnr_pipes; do
    /usr/bin/time -f "$name peak resident %M KiB" bash -c "exec ${commands[$name]}" 2>&1 >/dev/null
  done
fi
