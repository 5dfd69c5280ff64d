#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# clang-tidy over the given sources with the build's compile commands,
# printing its findings only (not clang's count of warnings it suppressed);
# fails when there are any.
#   tools/clang_tidy.sh BUILD_DIR SOURCE...
set -uo pipefail
build=${1:?build directory}
shift
output=$(clang-tidy --quiet -p "$build" "$@" 2>&1)
status=$?
grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$output" || true
exit "$status"
