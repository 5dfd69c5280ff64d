#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Drives the bash completion as bash does, one command line per row, and
# checks the candidates it offers.
# tests/check_completion.sh COMPLETION_SCRIPT
set -uo pipefail
script=$(realpath "${1:?completion script}")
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
)

failures=0
for row in "${rows[@]}"; do
  line=${row%%|*}
  expected=$(sed 's/^ *//; s/ *$//' <<<"${row#*|}")
  got=$(bash --norc --noprofile -c '
    source "$1"
    complete -p psnr | grep -q -- "-F _psnr psnr\$" || { echo "not registered"; exit; }
    eval "COMP_WORDS=($2)"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _psnr
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' bash "$script" "$line")
  if [ "$got" != "$expected" ]; then
    echo "completing [$line]: expected [$expected], got [$got]" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#rows[@]} completions as expected"
