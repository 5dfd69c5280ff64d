#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix and packs it as a .deb into
# BUILD_DIR/tests/package; both must hold every installed file, only the
# package the Debian-only ones, and the installed psnr must run.
# tests/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
installed=(bin/psnr share/man/man1/psnr.1.gz share/bash-completion/completions/psnr
  share/doc/psnr/copyright)
# Only a Debian package carries these.
debian_only=(share/doc/psnr/changelog.Debian.gz share/lintian/overrides/psnr)

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in "${installed[@]}"; do
  [ -f "$work/prefix/$file" ] || { echo "install lacks $file" >&2; exit 1; }
done
for file in "${debian_only[@]}"; do
  [ ! -e "$work/prefix/$file" ] || { echo "install carries the Debian-only $file" >&2; exit 1; }
done
status=0
"$work/prefix/bin/psnr" >"$work/usage" || status=$?
[ "$status" -eq 1 ] && head -1 "$work/usage" | grep -qx 'psnr x y <YUV format> <src.yuv> <dst.yuv> \[multiplex\]' ||
  { echo "installed psnr did not print its usage" >&2; exit 1; }
gzip -dc "$work/prefix/share/man/man1/psnr.1.gz" | grep -q '^\.TH PSNR 1' ||
  { echo "installed man page is not the gzipped page" >&2; exit 1; }

# The package stays in the build for the lintian check to read.
package="$build/tests/package"
rm -rf "$package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$package") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$package"/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${installed[@]}" "${debian_only[@]}"; do
  grep -q " ./usr/$file\$" <<<"$contents" || { echo "$deb lacks /usr/$file" >&2; exit 1; }
done
echo "installed and packed: $(basename "$deb")"
