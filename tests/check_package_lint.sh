#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Packs the build as a .deb and runs lintian on it: any error or warning fails.
# tests/check_package_lint.sh BUILD_DIR LINTIAN
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
lintian=${2:?lintian}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/package/*.deb)
status=0
report=$("$lintian" --fail-on none --info --show-overrides "$deb" 2>&1) || status=$?
echo "$report"
[ "$status" -eq 0 ] || { echo "lintian failed with status $status" >&2; exit 1; }
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "lintian reports errors or warnings on $(basename "$deb")" >&2
  exit 1
fi
echo "lintian: no error and no warning on $(basename "$deb")"
