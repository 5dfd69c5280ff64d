#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Holds every folder of src/ to its layer: a file includes headers of its
# own folder and of the layers below it, never of one above, however the
# include is written ("layer/x.h" or <layer/x.h>, indented or spaced). The
# decoding layer above the library, the programs and the Python module
# include only their own folder's headers, psnr/psnr.h, as any program built
# against the library would, and (the front ends) decoding/. Only platform/,
# decoding/ and the front ends include the system's interfaces for files,
# streams, threads and signals; kernels/ may ask the system for the CPU's
# features alone (sys/auxv.h).
#   tools/check_layers.sh [ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
declare -A below=(
  [kernels]=""
  [frames]="kernels"
  [containers]="kernels frames"
  [platform]=""
  [reading]="kernels frames containers platform"
  [library]="kernels frames containers platform reading"
)
layers=" kernels frames containers platform reading library decoding programs python "
system='^(unistd\.h|fcntl\.h|poll\.h|pthread\.h|signal\.h|csignal|setjmp\.h|csetjmp|sys/.*)$'
status=0
refuse() {
  echo "$1 includes $2, which its layer may not reach" >&2
  status=1
}
while IFS= read -r file; do
  folder=${file#src/}
  folder=${folder%%/*}
  front_end=false
  [[ $folder == programs || $folder == python || $folder == decoding ]] && front_end=true
  while IFS= read -r line; do
    included=${line:1:${#line}-2}
    first=${included%%/*}
    project=false
    [[ $included == */* && $layers == *" $first "* ]] && project=true
    if $front_end; then
      if [[ $line == \"* && $included == decoding/* ]]; then
        [[ -e src/$included ]] || refuse "$file" "$line"
      elif [[ $line == \"* ]]; then
        [[ $included != */* && -e $(dirname "$file")/$included ]] || refuse "$file" "$line"
      elif $project; then
        refuse "$file" "$line"
      fi
    elif [[ $line == \"* ]] || $project; then
      [[ $first == "$folder" || " ${below[$folder]} " == *" $first "* ]] || refuse "$file" "$line"
    elif [[ $included =~ $system && $folder != platform &&
      ! ($folder == kernels && $included == sys/auxv.h) ]]; then
      refuse "$file" "$line"
    elif [[ $included == psnr/* && $folder != library ]]; then
      refuse "$file" "$line"
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]*[>"]).*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$status" -eq 0 ] && echo "every file of src/ includes only its own layer and those below it"
exit "$status"
