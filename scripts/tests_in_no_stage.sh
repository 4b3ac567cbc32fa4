#!/usr/bin/env bash
# Lists the tests that no stage runs, on an x86-64 machine and on an arm64 machine, and
# fails when it finds one. It reads the stages from the record ctest_stage keeps
# (scripts/stages.sh): each stage's build folder and the selection it gave ctest, which it
# gives ctest again to list the tests picked (ctest -N). The tests to run are all those the
# recorded build folders hold (a build holds none of a program it did not build).
#
# A stage runs what it picks but the tests that skip themselves there: in a build with
# sanitizers (KINORO_SANITIZE, KINORO_TSAN or KINORO_FUZZ on), the tests labelled with one
# of sanitizer_skips. A test that skips itself under the sanitizers carries one of those
# labels, in a test entry of its own, so that this check can count it.
#
# An arm64 machine runs the stages scripts/test.sh runs, natively and with the same tests,
# but not the cross stage (the stages recorded for amd64 hosts alone).
# Usage: tests_in_no_stage.sh <record>
set -euo pipefail
record="${1:?usage: $0 <record>}"
sanitizer_skips=(measures_memory forks)

# tests <build folder> <selection...>: the names of the tests the selection picks there.
# A program not built is listed as <program>_NOT_BUILT, which is no test.
tests() {
  local folder=$1 listing
  shift
  if ! listing=$(cd "$folder" && ctest -N "$@"); then
    echo "ctest -N $* failed in $folder" >&2
    exit 2
  fi
  sed -n 's/^ *Test *#[0-9]*: //p' <<<"$listing" | { grep -v '_NOT_BUILT$' || true; } |
    LC_ALL=C sort -u
}

sanitized() {
  grep -Eq '^KINORO_(SANITIZE|TSAN|FUZZ):BOOL=ON$' "$1/CMakeCache.txt"
}

if [ ! -s "$record" ]; then
  echo "no stage recorded in $record" >&2
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/all.any"
: >"$scratch/all.amd64"
: >"$scratch/run.any"
: >"$scratch/run.amd64"
skips="^($(IFS='|'; echo "${sanitizer_skips[*]}"))\$"
while IFS=$'\t' read -r -a stage; do
  hosts=${stage[0]}
  folder=${stage[1]}
  selection=("${stage[@]:2}")
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    echo "no build in $folder" >&2
    exit 2
  fi
  tests "$folder" >>"$scratch/all.$hosts"
  tests "$folder" "${selection[@]}" >"$scratch/picked"
  if sanitized "$folder"; then
    tests "$folder" -L "$skips" >"$scratch/skipped"
    LC_ALL=C comm -23 "$scratch/picked" "$scratch/skipped" >>"$scratch/run.$hosts"
  else
    cat "$scratch/picked" >>"$scratch/run.$hosts"
  fi
done < <(LC_ALL=C sort -u "$record")

# unrun <hosts...>: the tests of the stages of those hosts that none of them runs.
unrun() {
  local all=() run=() h
  for h in "$@"; do all+=("$scratch/all.$h"); run+=("$scratch/run.$h"); done
  LC_ALL=C comm -23 <(cat "${all[@]}" | LC_ALL=C sort -u) <(cat "${run[@]}" | LC_ALL=C sort -u)
}
unrun any amd64 >"$scratch/unrun.x86-64"
unrun any >"$scratch/unrun.arm64"
status=0
for machine in x86-64 arm64; do
  if [ -s "$scratch/unrun.$machine" ]; then
    echo "tests that no stage runs on an $machine machine:"
    sed 's/^/  /' "$scratch/unrun.$machine"
    status=1
  fi
done
if [ "$status" -ne 0 ]; then
  echo "label each for a stage that runs it (docs/build.md, \"Build rules\")" >&2
fi
exit "$status"
