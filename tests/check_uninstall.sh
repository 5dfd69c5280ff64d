#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix that does not exist yet, then
# uninstalls it as CONTRIBUTING.md says: nothing may be left, not even an
# empty directory.
# tests/check_uninstall.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/psnr-report" ] || { echo "the install lacks psnr-report" >&2; exit 1; }
cmake --build "$build" --target uninstall >/dev/null
left=$(find "$work" -mindepth 1)
[ -z "$left" ] || { echo "left after uninstalling:" >&2; echo "$left" >&2; exit 1; }
echo "installed into $work/prefix and uninstalled: nothing left"
