#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Checks that libpsnr.so.1 as built now still serves programs built against
# version 1.0: its ABI, dumped from a build with debug information, against
# the baseline kept in abi/. Fails on any change that breaks them, binary or
# source. With --update, writes the baseline instead (only when a release
# means to change it).
#   tools/check_abi.sh [--update]
# Needs abi-dumper and abi-compliance-checker (Debian packages of the same
# names).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in abi-dumper abi-compliance-checker; do
  command -v "$tool" >/dev/null || { echo "check_abi.sh needs $tool (Debian: $tool)" >&2; exit 1; }
done
baseline=abi/libpsnr-1.0.dump
build=build-abi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-g -Og" \
  -DPSNR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target psnr_shared >/dev/null
version=$(sed -n 's/^project(psnr VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
abi-dumper "$build/libpsnr.so.1" -o "$build/current.dump" -lver "$version" \
  -public-headers include/psnr >"$build/abi_dump.log"
if [ "${1:-}" = --update ]; then
  mkdir -p abi
  cp "$build/current.dump" "$baseline"
  echo "wrote $baseline for version $version"
  exit 0
fi
status=0
abi-compliance-checker -l libpsnr -old "$baseline" -new "$build/current.dump" \
  -report-path "$build/abi_report.html" >"$build/abi_check.log" 2>&1 || status=$?
grep -E '^(Binary|Source) compatibility' "$build/abi_check.log" || true
if [ "$status" -ne 0 ]; then
  cat "$build/abi_check.log" >&2
  echo "libpsnr's ABI breaks programs built against 1.0: see $build/abi_report.html" >&2
  exit 1
fi
