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

declare -A times
for ((run = 0; run < runs; run++)); do
  for name in "${!commands[@]}"; do
    start=$(date +%s.%N)
    bash -c "${commands[$name]}" >/dev/null
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
declare -A medians
for name in "${!commands[@]}"; do
  medians[$name]=$(echo "${times[$name]}" | median)
  printf '%-16s median %.4f s over %d runs\n' "$name" "${medians[$name]}" "$runs"
done
printf 'psnr_files / mapped_baseline: %.2f\n' "$(echo "${medians[psnr_files]} / ${medians[mapped_baseline]}" | bc -l)"
printf 'psnr_multiplex / mapped_baseline: %.2f\n' "$(echo "${medians[psnr_multiplex]} / ${medians[mapped_baseline]}" | bc -l)"
printf 'psnr_pipes / cat_pipes:       %.2f\n' "$(echo "${medians[psnr_pipes]} / ${medians[cat_pipes]}" | bc -l)"
if [ -n "${medians[ffmpeg_psnr]:-}" ]; then
  printf 'ffmpeg_psnr / psnr_files:     %.2f\n' "$(echo "${medians[ffmpeg_psnr]} / ${medians[psnr_files]}" | bc -l)"
fi
if [ -x /usr/bin/time ]; then
  for name in psnr_files psnr_multiplex psnr_pipes; do
    /usr/bin/time -f "$name peak resident %M KiB" bash -c "exec ${commands[$name]}" 2>&1 >/dev/null
  done
fi
