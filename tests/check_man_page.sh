#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Renders a man page, fails on any warning from groff, and looks for a
# phrase of the rendered page.
# tests/check_man_page.sh PAGE PHRASE
set -euo pipefail
page=${1:?man page}
phrase=${2:?phrase}
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings" >&2
  exit 1
fi
LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -P -cbou "$page" 2>/dev/null | grep -qF "$phrase" ||
  { echo "rendered page lacks '$phrase'" >&2; exit 1; }
