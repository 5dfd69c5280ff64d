#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a scratch prefix and builds README's library
# example against it as a program outside the tree would: with pkg-config
# (shared, static, and as C++) and with CMake's find_package. Each must
# print the tool's line on the demo pair. The shared library must export
# only psnr_ symbols.
# tests/check_library_consumer.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "${1:?build directory}" && pwd)
source_dir=$(cd "${2:?source directory}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
cmake --install "$build" --prefix "$prefix" >/dev/null

foreign=$(nm -D --defined-only "$libdir/libpsnr.so.1" | awk '{ print $3 }' |
  grep -vE '^(psnr_[a-z_]+@@PSNR_1\.[0-9]+|PSNR_1\.[0-9]+)$' || true)
[ -z "$foreign" ] || { echo "libpsnr.so.1 exports more than psnr_ symbols: $foreign" >&2; exit 1; }
# Every function of the header is named in the version script, each under
# the release that added it: no pattern there can take a later one in.
declared=$(sed -nE 's/^PSNR_API [^(]*[ *](psnr_[a-z_]+)\(.*/\1/p' "$source_dir/include/psnr/psnr.h" | sort)
named=$(grep -oE '^ +psnr_[a-z_]+;' "$source_dir/cmake/libpsnr.map" | tr -d ' ;' | sort)
[ "$declared" = "$named" ] || {
  echo "the header's functions and the version script's names differ:" >&2
  diff <(echo "$declared") <(echo "$named") >&2
  exit 1
}
patterns=$(grep -E '^ +[a-z_]*[][*?]' "$source_dir/cmake/libpsnr.map" | grep -vxE ' +\*;' || true)
[ -z "$patterns" ] || { echo "the version script names functions by a pattern: $patterns" >&2; exit 1; }

# The C blocks of README's library section: the first is built every way
# below and run; the others must build, as C and as C++, without a warning.
sed -n '/^## Library/,/^## /p' "$source_dir/README.md" |
  awk -v dir="$work" '/^```c$/ { n++; inside = 1; next } /^```$/ { inside = 0; next }
    inside { print > (dir "/block" n ".c") }'
[ -s "$work/block1.c" ] || { echo "README has no library example" >&2; exit 1; }
mv "$work/block1.c" "$work/pair.c"

pair=("$build/demo_src.yuv" "$build/demo_dst.yuv")
expected=$("$build/psnr" 352 288 420 "${pair[@]}")
check() { # name, program
  local printed
  printed=$(LD_LIBRARY_PATH=$libdir "$2" "${pair[@]}") || { echo "$1: the example failed" >&2; exit 1; }
  [ "$printed" = "$expected" ] || { echo "$1 printed '$printed', psnr '$expected'" >&2; exit 1; }
  echo "$1: $printed"
}

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc=${CC:-cc}
cxx=${CXX:-c++}
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror "$work/pair.c" $(pkg-config --cflags --libs psnr) -o "$work/pair_shared"
check "pkg-config, shared" "$work/pair_shared"
static_libs=$(pkg-config --static --libs-only-l psnr | sed 's/-lpsnr//')
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 "$work/pair.c" $(pkg-config --cflags psnr) "$libdir/libpsnr.a" $static_libs -o "$work/pair_static"
check "pkg-config, static" "$work/pair_static"
# shellcheck disable=SC2046
"$cxx" -x c++ -Wall -Werror "$work/pair.c" $(pkg-config --cflags --libs psnr) -o "$work/pair_cxx"
check "pkg-config, as C++" "$work/pair_cxx"

for block in "$work"/block*.c; do
  [ -e "$block" ] || continue
  # shellcheck disable=SC2046
  "$cc" -std=c99 -Wall -Wextra -Werror "$block" $(pkg-config --cflags --libs psnr) -o "$work/block" &&
    "$cxx" -x c++ -Wall -Wextra -Werror "$block" $(pkg-config --cflags --libs psnr) -o "$work/block" ||
    { echo "README's $(basename "$block") does not build" >&2; exit 1; }
  echo "README's $(basename "$block") builds as C and as C++"
done

mkdir "$work/cmake"
cp "$work/pair.c" "$work/cmake/"
cat >"$work/cmake/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(pair C)
find_package(psnr 1 REQUIRED)
add_executable(pair pair.c)
target_link_libraries(pair PRIVATE psnr::psnr)
CMAKE
cmake -S "$work/cmake" -B "$work/cmake/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake/build" >/dev/null
check "CMake find_package" "$work/cmake/build/pair"
