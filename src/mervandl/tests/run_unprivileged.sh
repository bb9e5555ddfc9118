#!/usr/bin/env bash
# Runs the given test binary's "Unprivileged" cases as an unprivileged user.
# Root may open any file, so the "Access denied." paths are only reachable after
# dropping to nobody (65534). The binary is copied to a private directory first,
# because the build tree may not be reachable for that user.
set -euo pipefail
bin=$1
filter=${2:-*Unprivileged*}

if [ "$(id -u)" -ne 0 ]; then
  exec "$bin" --gtest_filter="$filter"
fi
if ! command -v setpriv >/dev/null; then
  echo "setpriv not found (package util-linux)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/tests"
chmod 755 "$work" "$work/tests"
mkdir "$work/tmp"
chown 65534:65534 "$work/tmp"
cd "$work"
# With root dropped the cases must run, not skip: --gtest_fail_if_no_test_case_matched
# is not in this googletest, so check the output for skips instead.
out=$(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/tmp" TMPDIR="$work/tmp" \
  "$work/tests" --gtest_filter="$filter" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
if grep -q '\[  SKIPPED \]' <<<"$out"; then
  echo "unprivileged cases were skipped" >&2
  exit 1
fi
grep -q '\[  PASSED  \] [1-9]' <<<"$out"
