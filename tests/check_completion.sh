#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Drives the bash completions as bash does, one command line per row, and
# checks the candidates they offer.
# tests/check_completion.sh COMPLETION_DIRECTORY
set -uo pipefail
directory=$(realpath "${1:?completion directory}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch ref.yuv out.yuv 'with space.yuv' && mkdir clips

# Each row: the words typed so far, the last one being completed | candidates.
rows=(
  "psnr '' |"
  "psnr 1920 '' |"
  "psnr 1920 1080 '' | 400 420 422 444"
  "psnr 1920 1080 42 | 420 422"
  "psnr 1920 1080 9 |"
  "psnr 1920 1080 420 '' | clips out.yuv ref.yuv with space.yuv"
  "psnr 1920 1080 420 r | ref.yuv"
  "psnr 1920 1080 420 ref.yuv o | out.yuv"
  "psnr 1920 1080 420 ref.yuv w | with space.yuv"
  "psnr 1920 1080 420 ref.yuv out.yuv '' | multiplex"
  "psnr 1920 1080 420 ref.yuv out.yuv mu | multiplex"
  "psnr 1920 1080 420 ref.yuv out.yuv x |"
  "psnr 1920 1080 420 ref.yuv out.yuv multiplex '' |"
  "psnr-report --p | --peak --pixel-format --planes"
  "psnr-report --pixel-format yuv420p1 | yuv420p10le yuv420p12le yuv420p16le"
  "psnr-report --planes '' | y yuv"
  "psnr-report --output j | json"
  "psnr-report --size '' |"
  "psnr-report --planes yuv r | ref.yuv"
  "psnr-report ref.yuv '' | clips out.yuv ref.yuv with space.yuv"
  "psnr-bd --method '' | cubic pchip"
)

failures=0
for row in "${rows[@]}"; do
  line=${row%%|*}
  program=${line%% *}
  expected=$(sed 's/^ *//; s/ *$//' <<<"${row#*|}")
  got=$(bash --norc --noprofile -c '
    function=_${2//-/_}
    source "$1/$2"
    complete -p "$2" | grep -q -- "-F $function $2\$" || { echo "not registered"; exit; }
    eval "COMP_WORDS=($3)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    $function
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' bash "$directory" "$program" "$line")
  if [ "$got" != "$expected" ]; then
    echo "completing [$line]: expected [$expected], got [$got]" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#rows[@]} completions as expected"
