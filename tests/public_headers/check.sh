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

check() { # compiler, standard, header, suffix; a failure leaves a file named after the case
    local name=${3//\//_}.$2
    printf '#include <%s>\nint main(void) { return 0; }\n' "$3" > "$work/$name.$4"
    "$1" -std="$2" "${warnings[@]}" -I"$include" -c "$work/$name.$4" -o "$work/$name.o" \
        || echo "FAILED: $3 as $2" > "$work/$name.failed"
}

# The cases are independent: compile them side by side.
for std in c99 c11; do
    check "$cc" "$std" ovkcore.h c &
done
headers=(ovkcore.h ovkcore.hpp)
for h in "$include"/ovk/*.hpp; do
    headers+=("ovk/$(basename "$h")")
done
for std in c++17 c++23; do
    for h in "${headers[@]}"; do
        check "$cxx" "$std" "$h" cpp &
    done
done
wait
if compgen -G "$work/*.failed" > /dev/null; then
    cat "$work"/*.failed
    exit 1
fi
