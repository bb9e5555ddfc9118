#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs a program
# against it through find_package and through pkg-config.
# Usage: run.sh <build dir> <source dir of this test> [sanitize flags] [virtual camera dir]
set -euo pipefail
build=$1
src=$2
sanitize=${3:-}
virtcam=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libovkcore.so' | head -n1)")
# The usual links: libovkcore.so -> libovkcore.so.1 -> libovkcore.so.1.x.y
test -L "$libdir/libovkcore.so"
soname=$(readelf -d "$libdir/libovkcore.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
test "$soname" = "libovkcore.so.1"
test -L "$libdir/$soname"
test -f "$prefix/include/ovkcore.h"

flags=()
[ -n "$sanitize" ] && flags=(-fsanitize="$sanitize")

cmake -S "$src" -B "$work/cm" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${flags[*]:-}" -DCMAKE_CXX_FLAGS="${flags[*]:-}" -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}" >/dev/null
cmake --build "$work/cm" >/dev/null
LD_LIBRARY_PATH=$libdir "$work/cm/consumer"
if [ -n "$virtcam" ]; then
  LD_LIBRARY_PATH=$libdir GENICAM_GENTL64_PATH=$virtcam "$work/cm/consumer_cpp" "$work"
fi

export PKG_CONFIG_PATH=$libdir/pkgconfig
gcc "${flags[@]}" -std=c11 -Wall -Wextra -Werror "$src/consumer.c" -o "$work/pc_consumer" \
  $(pkg-config --cflags --libs ovkcore)
LD_LIBRARY_PATH=$libdir "$work/pc_consumer"
