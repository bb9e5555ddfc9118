#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each one for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target]   (default: 20)
# A crash, a sanitizer report or a timeout makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-20}

cxx=$(command -v clang++-16 || true)
if [ -z "$cxx" ]; then
  echo "=== fuzz: clang++-16 not found, skipped"
  exit 0
fi

dir=$root/build/fuzz
corpus=${OVK_GENICAM_CORPUS:-$root/../shared/genicam-corpus}

# The static areas are built with clang, instrumented for coverage, with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzz programs are linked.
echo "=== build: fuzz"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="${cxx/clang++/clang}" \
  -DOVK_FUZZ=ON -DOVK_SANITIZE=address,undefined -DOVK_BUILD_TESTS=OFF -DOVK_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target ovk_fuzz_all

# Formula texts of the real descriptions make good seeds for the formula target.
extract_formulas() {
  [ -d "$corpus" ] || return 0
  python3 - "$corpus" "$1" <<'PY'
import hashlib, pathlib, re, sys
src, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
pattern = re.compile(rb"<(Formula|FormulaTo|FormulaFrom|Expression)\b[^>]*>(.*?)</\1>", re.S)
for xml in sorted(src.glob("*.xml")):
    for m in pattern.finditer(xml.read_bytes()):
        text = m.group(2)
        cdata = re.fullmatch(rb"\s*<!\[CDATA\[(.*)\]\]>\s*", text, re.S)
        text = cdata.group(1) if cdata else text.replace(b"&lt;", b"<").replace(b"&gt;", b">").replace(b"&amp;", b"&")
        (out / hashlib.sha1(text).hexdigest()).write_bytes(text)
PY
}

# The large descriptions (up to 1.3 MB) take the whole run just to be loaded
# once; the small ones cover the same node kinds and leave time to mutate.
# Mutants stay below max_len for the same reason.
max_len=65536
small_descriptions() {
  [ -d "$corpus" ] || return 0
  find "$corpus" -maxdepth 1 -name '*.xml' -size -$((max_len / 1024))k -exec cp -t "$1" {} +
}

status=0
for target in "$dir"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$dir/$name.corpus
  rm -rf "$work"
  mkdir -p "$work"
  seeds=()
  limits=()
  seed_dir=$(cat "$target.seeds" 2>/dev/null || true)
  [ -n "$seed_dir" ] && [ -d "$seed_dir" ] && seeds+=("$seed_dir")
  case $name in
    formula_fuzz) extract_formulas "$work" ;;
    document_fuzz) small_descriptions "$work"; limits=(-max_len=$max_len) ;;
    *) limits=(-max_len=$max_len) ;;
  esac
  echo "=== fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$dir/$name-" "$work" "${seeds[@]}" 2>"$dir/$name.log"; then
    tail -50 "$dir/$name.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$name.log" || true
  fi
done
exit $status
