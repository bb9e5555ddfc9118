#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs a program
# against it through find_package and through pkg-config.
# The example programs are built both ways too and run on the virtual camera.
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

# The examples, as a user copies them: through find_package and through
# pkg-config, warning-free, each run on one virtual camera at its fastest rate.
examples=$src/../../examples
cmake -S "$examples" -B "$work/ex" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${flags[*]:-} -Wall -Wextra -Wpedantic -Werror" \
  -DCMAKE_CXX_FLAGS="${flags[*]:-} -Wall -Wextra -Wpedantic -Werror" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]:-}" >/dev/null
cmake --build "$work/ex" >/dev/null
gcc "${flags[@]}" -std=c11 -Wall -Wextra -Wpedantic -Werror "$examples/list_and_capture.c" \
  -o "$work/pc_list_and_capture_c" $(pkg-config --cflags --libs ovkcore)
g++ "${flags[@]}" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$examples/list_and_capture.cpp" \
  -o "$work/pc_list_and_capture_cpp" $(pkg-config --cflags --libs ovkcore)
if [ -n "$virtcam" ]; then
  export OVK_VIRTCAM_SCENARIO='{"interfaces": [{"id": "GEV0", "type": "GEV", "devices":
    [{"id": "GEV0-EX1", "serial": "EX1", "frame_rate": 200}]}]}'
  for program in ex/list_and_capture_c ex/list_and_capture_cpp pc_list_and_capture_c pc_list_and_capture_cpp; do
    out=$work/$(basename "$program").png
    # The C++ one demosaics on the way to BGRa8.
    format=Mono8
    case $program in *cpp) format=BayerRG8 ;; esac
    LD_LIBRARY_PATH=$libdir GENICAM_GENTL64_PATH=$virtcam "$work/$program" "$out" "$format" > "$work/ex.log"
    grep -q '^100 frames, ' "$work/ex.log"
    # More buffers than the camera's minimum of one, given in sink_connected.
    grep -qx '16 buffers queued' "$work/ex.log"
    # A PNG file of the set size: signature, then width 640 and height 480 in the header.
    test "$(head -c 8 "$out" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a
    test "$(od -An -tx1 -j16 -N8 "$out" | tr -d ' \n')" = 00000280000001e0
  done
  unset OVK_VIRTCAM_SCENARIO
fi
