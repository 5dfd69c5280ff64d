#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs lintian on every .deb that check_install.sh packed: any error or
# warning fails.
# tests/check_package_lint.sh PACKAGE_DIR LINTIAN
set -euo pipefail
directory=${1:?package directory}
lintian=${2:?lintian}

for deb in "$directory"/*.deb; do
  status=0
  report=$("$lintian" --fail-on none --info --show-overrides "$deb" 2>&1) || status=$?
  echo "$report"
  [ "$status" -eq 0 ] || { echo "lintian failed with status $status" >&2; exit 1; }
  if grep -qE '^[EW]: ' <<<"$report"; then
    echo "lintian reports errors or warnings on $(basename "$deb")" >&2
    exit 1
  fi
  echo "lintian: no error and no warning on $(basename "$deb")"
done
