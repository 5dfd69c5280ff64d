#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix and packs it as .debs into
# BUILD_DIR/tests/package: the install must hold every package's files and
# none of the Debian-only ones, each package its own files and its
# Debian-only ones, and the installed psnr must run.
# tests/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
declare -A files=(
  [psnr]="bin/psnr bin/psnr-report bin/psnr-bd share/man/man1/psnr.1.gz share/man/man1/psnr-report.1.gz
    share/man/man1/psnr-bd.1.gz
    share/bash-completion/completions/psnr share/bash-completion/completions/psnr-report
    share/bash-completion/completions/psnr-bd"
  [libpsnr1]="$libdir/libpsnr.so.1 $libdir/libpsnr.so.$version"
  [libpsnr-dev]="include/psnr/psnr.h $libdir/libpsnr.so $libdir/libpsnr.a
    $libdir/pkgconfig/psnr.pc $libdir/cmake/psnr/psnr-config.cmake
    $libdir/cmake/psnr/psnr-config-version.cmake $libdir/cmake/psnr/psnr-targets.cmake
    share/doc/libpsnr-dev/examples/session_frames.c"
)
# The Python module, where it is built: under lib/python3.X for a local
# prefix, lib/python3 in the package.
python_minor=$(sed -n 's/^PSNR_MODULE_PYTHON_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
module=$(cd "$build/python/psnr" 2>/dev/null && ls _psnr.*.so 2>/dev/null || true)
if [ -n "$module" ]; then
  files[python3-psnr]="PYTHON/psnr/$module PYTHON/psnr/__init__.py PYTHON/psnr/__init__.pyi PYTHON/psnr/py.typed
    share/doc/python3-psnr/examples/many_pairs.py"
fi
for package in "${!files[@]}"; do
  files[$package]+=" share/doc/$package/copyright"
done
# Only a Debian package carries these.
debian_only() { echo "share/doc/$1/changelog.Debian.gz share/lintian/overrides/$1"; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for package in "${!files[@]}"; do
  for file in ${files[$package]//PYTHON/lib\/python$python_minor\/dist-packages}; do
    [ -e "$work/prefix/$file" ] || { echo "install lacks $file" >&2; exit 1; }
  done
  for file in $(debian_only "$package"); do
    [ ! -e "$work/prefix/$file" ] || { echo "install carries the Debian-only $file" >&2; exit 1; }
  done
done
status=0
"$work/prefix/bin/psnr" >"$work/usage" || status=$?
[ "$status" -eq 1 ] && head -1 "$work/usage" | grep -qx 'psnr x y <YUV format> <src.yuv> <dst.yuv> \[multiplex\]' ||
  { echo "installed psnr did not print its usage" >&2; exit 1; }
gzip -dc "$work/prefix/share/man/man1/psnr.1.gz" | grep -q '^\.TH PSNR 1' ||
  { echo "installed man page is not the gzipped page" >&2; exit 1; }

# The packages stay in the build for the lintian check to read.
packages="$build/tests/package"
rm -rf "$packages"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$packages") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
for package in "${!files[@]}"; do
  deb=$(ls "$packages/${package}_"*.deb)
  contents=$(dpkg-deb -c "$deb")
  for file in ${files[$package]//PYTHON/lib\/python3\/dist-packages} $(debian_only "$package"); do
    grep -qE " ./usr/$file( -> .*)?\$" <<<"$contents" || { echo "$deb lacks /usr/$file" >&2; exit 1; }
  done
  echo "installed and packed: $(basename "$deb")"
done
