#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks that libpsnr.so.1 as built now still serves programs built against
# every earlier version: its ABI, dumped from a build with debug
# information, against each baseline kept in abi/. Fails on any change that
# breaks them, binary or source. With --update, writes this version's
# baseline instead (once a release's interface is final).
#   tools/check_abi.sh [--update]
# Needs abi-dumper and abi-compliance-checker (Debian packages of the same
# names).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in abi-dumper abi-compliance-checker; do
  command -v "$tool" >/dev/null || { echo "check_abi.sh needs $tool (Debian: $tool)" >&2; exit 1; }
done
build=build-abi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-g -Og" \
  -DPSNR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target psnr_shared >/dev/null
version=$(sed -n 's/^project(psnr VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release=${version%.*}
abi-dumper "$build/libpsnr.so.1" -o "$build/current.dump" -lver "$version" \
  -public-headers include/psnr >"$build/abi_dump.log"
if [ "${1:-}" = --update ]; then
  mkdir -p abi
  cp "$build/current.dump" "abi/libpsnr-$release.dump"
  echo "wrote abi/libpsnr-$release.dump for version $version"
  exit 0
fi
for baseline in abi/libpsnr-*.dump; do
  old=$(basename "$baseline" .dump)
  status=0
  abi-compliance-checker -l libpsnr -old "$baseline" -new "$build/current.dump" \
    -report-path "$build/$old.html" >"$build/$old.log" 2>&1 || status=$?
  grep -E '^(Binary|Source) compatibility' "$build/$old.log" | sed "s/^/${old#libpsnr-}: /" || true
  if [ "$status" -ne 0 ]; then
    cat "$build/$old.log" >&2
    echo "libpsnr's ABI breaks programs built against ${old#libpsnr-}: see $build/$old.html" >&2
    exit 1
  fi
done
