#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# tools/check_layers.sh on a copy of src/ with one forbidden include added
# at a time, written each way that could slip past it: each must be caught,
# and the copy as it is must pass.
#   tests/check_layers_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?source directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cases=(
  'src/frames/frame_psnr.cpp|#include <reading/psnr_measurement.h>'
  'src/frames/frame_psnr.cpp|  #include "reading/psnr_measurement.h"'
  'src/frames/frame_psnr.cpp|# include "library/public_values.h"'
  'src/kernels/squared_error_reference.cpp|#include"frames/pixel_format.h"'
  'src/reading/reading_plan.cpp|#include <unistd.h>'
  'src/reading/reading_plan.cpp|#include <fcntl.h>'
  'src/frames/pixel_format.cpp|#  include <sys/stat.h>'
  'src/library/option_words.cpp|#include <poll.h>'
  'src/programs/psnr/main.cpp|#include <platform/descriptors.h>'
  'src/reading/input_ends.cpp|#include <psnr/psnr.h>'
)
for case in "${cases[@]}"; do
  file=${case%%|*}
  line=${case#*|}
  rm -rf "$work/tree" && mkdir -p "$work/tree" && cp -r "$source_dir/src" "$work/tree/"
  printf '%s\n' "$line" >>"$work/tree/$file"
  if output=$(bash "$source_dir/tools/check_layers.sh" "$work/tree" 2>&1); then
    echo "not caught: '$line' in $file" >&2
    exit 1
  fi
  grep -qF "$file includes" <<<"$output" || { echo "caught, but not named: $output" >&2; exit 1; }
done
rm -rf "$work/tree" && mkdir -p "$work/tree" && cp -r "$source_dir/src" "$work/tree/"
bash "$source_dir/tools/check_layers.sh" "$work/tree" >/dev/null
echo "${#cases[@]} forbidden includes caught, the tree as it is passes"
