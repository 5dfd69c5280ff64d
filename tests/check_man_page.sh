#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Renders the man page and fails on any warning from groff.
# tests/check_man_page.sh PAGE
set -euo pipefail
page=${1:?man page}
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -P -cbou "$page" 2>/dev/null | grep -q 'Error writing result' ||
  { echo "rendered page lacks its diagnostics" >&2; exit 1; }
