#!/usr/bin/env bash
# Every public header compiles on its own without a warning, as programs that
# build with -Werror include it: the C header as C99 and C11, every header as
# C++17 and C++23.
# Usage: check.sh <C compiler> <C++ compiler> <include dir>
set -euo pipefail
cc=$1
cxx=$2
include=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
warnings=(-Wall -Wextra -Wpedantic -Werror)
failed=0

check() { # compiler, standard, header, suffix
    local unit=$work/unit.$4
    printf '#include <%s>\nint main(void) { return 0; }\n' "$3" > "$unit"
    if ! "$1" -std="$2" "${warnings[@]}" -I"$include" -c "$unit" -o "$work/unit.o"; then
        echo "FAILED: $3 as $2"
        failed=1
    fi
}

for std in c99 c11; do
    check "$cc" "$std" ovkcore.h c
done
headers=(ovkcore.h ovkcore.hpp)
for h in "$include"/ovk/*.hpp; do
    headers+=("ovk/$(basename "$h")")
done
for std in c++17 c++23; do
    for h in "${headers[@]}"; do
        check "$cxx" "$std" "$h" cpp
    done
done
exit $failed
