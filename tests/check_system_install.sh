#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# As root on a machine of its own (CI's): installs into /usr/local as
# README says, builds README's library example with pkg-config and runs it
# with no library path set, measures with the Python module as Debian's
# python3 finds it, then uninstalls as CONTRIBUTING.md says and
# finds /usr/local as it was.
# tests/check_system_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
source_dir=$(cd "${2:?source directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ "$(id -u)" -eq 0 ] || { echo "check_system_install.sh installs into /usr/local: run it as root" >&2; exit 1; }
find /usr/local | sort >"$work/before"
cmake --install "$build" >/dev/null
sed -n '/^## Library/,/^## /p' "$source_dir/README.md" | sed -n '/^```c$/,/^```$/p' | sed '/^```/d;/^}$/q' >"$work/pair.c"
# shellcheck disable=SC2046
cc "$work/pair.c" $(pkg-config --cflags --libs psnr) -o "$work/pair"
printed=$(env -u LD_LIBRARY_PATH "$work/pair" "$build/demo_src.yuv" "$build/demo_dst.yuv")
expected=$(psnr 352 288 420 "$build/demo_src.yuv" "$build/demo_dst.yuv")
[ "$printed" = "$expected" ] || { echo "README's example printed '$printed', psnr '$expected'" >&2; exit 1; }
echo "installed into /usr/local; README's example, built with pkg-config, prints $printed"
if [ -e "$build"/python/psnr/_psnr.*.so ]; then
  # Debian's python3 finds the module in /usr/local by itself, from anywhere.
  figure=$(cd "$work" && env -u LD_LIBRARY_PATH -u PYTHONPATH /usr/bin/python3 -c "import psnr
print('avgerage psnr:%.6f' % psnr.measure('$build/demo_src.yuv', '$build/demo_dst.yuv', width=352,
      height=288, pixel_format='yuv420p').mean)")
  [ "$figure" = "$expected" ] || { echo "psnr.measure gave '$figure', psnr '$expected'" >&2; exit 1; }
  echo "the installed Python module, imported by /usr/bin/python3, gives the same figure"
fi
cmake --build "$build" --target uninstall >/dev/null
find /usr/local | sort >"$work/after"
diff "$work/before" "$work/after" || { echo "/usr/local differs after uninstalling" >&2; exit 1; }
! command -v psnr >/dev/null || { echo "psnr is still installed" >&2; exit 1; }
echo "uninstalled: /usr/local is as it was"
