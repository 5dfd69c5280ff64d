#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Holds every folder of src/ to its layer: a file includes headers of its
# own folder and of the layers below it, never of one above. The programs
# and the Python module include only their own folder's headers and
# psnr/psnr.h, as any program built against the library would.
#   tools/check_layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A below=(
  [kernels]=""
  [frames]="kernels"
  [platform]=""
  [reading]="kernels frames platform"
  [library]="kernels frames platform reading"
)
status=0
refuse() {
  echo "$1 includes $2, which its layer may not reach" >&2
  status=1
}
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  while IFS= read -r included; do
    if [ "$folder" = programs ] || [ "$folder" = python ]; then
      [[ $included != */* && -e $(dirname "$file")/$included ]] || refuse "$file" "\"$included\""
    elif [ "${included%%/*}" != "$folder" ] && [[ " ${below[$folder]} " != *" ${included%%/*} "* ]]; then
      refuse "$file" "\"$included\""
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  if [[ $folder != library && $folder != programs && $folder != python ]] &&
    grep -q '^#include <psnr/' "$file"; then
    refuse "$file" "<psnr/psnr.h>"
  fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$status" -eq 0 ] && echo "every file of src/ includes only its own layer and those below it"
exit "$status"
