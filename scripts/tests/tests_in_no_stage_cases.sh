#!/usr/bin/env bash
# The check of tests in no stage on three scratch builds of a small project: one with
# sanitizers, one without, and a cross build whose stage runs on x86-64 alone. With the
# stages planted below it must name exactly the tests no stage runs on each machine; with
# one more stage that runs them, it must pass.
# Usage: tests_in_no_stage_cases.sh <tests_in_no_stage.sh>
set -u
check="${1:?usage: $0 <tests_in_no_stage.sh>}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src"
cat >"$scratch/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(stages NONE)
option(KINORO_SANITIZE "" OFF)
enable_testing()
foreach(t everywhere memory fork fork_on_arm64 program_NOT_BUILT)
  add_test(NAME ${t} COMMAND ${CMAKE_COMMAND} -E true)
endforeach()
set_tests_properties(memory PROPERTIES LABELS measures_memory)
set_tests_properties(fork PROPERTIES LABELS forks)
set_tests_properties(fork_on_arm64 PROPERTIES LABELS "forks;arm64")
CMAKE
for build in checked:ON shipped:OFF cross:OFF; do
  cmake -S "$scratch/src" -B "$scratch/${build%:*}" -DKINORO_SANITIZE="${build#*:}" >/dev/null ||
    exit 1
done
failures=0
# expect <status> <output wanted> <stage...>: each stage "<hosts> <build> <selection...>".
expect() {
  local want_status=$1 want=$2
  shift 2
  local line record="$scratch/stages.list"
  : >"$record"
  for line in "$@"; do
    read -r -a f <<<"$line"
    (IFS=$'\t'; echo "${f[0]}	$scratch/${f[1]}	${f[*]:2}") >>"$record"
  done
  local out status
  out=$(bash "$check" "$record" 2>/dev/null)
  status=$?
  if [ "$status" -ne "$want_status" ] || [ "$out" != "$want" ]; then
    printf 'stages:\n%s\ngave %s, not %s, and:\n%s\nnot:\n%s\n' "$(cat "$record")" \
      "$status" "$want_status" "$out" "$want" >&2
    failures=$((failures + 1))
  fi
}
stages=("any checked -LE ^golden_lanes$" "any shipped -L ^measures_memory$"
  "amd64 cross -L ^arm64$")
expect 1 "tests that no stage runs on an x86-64 machine:
  fork
tests that no stage runs on an arm64 machine:
  fork
  fork_on_arm64" "${stages[@]}"
expect 0 "" "${stages[@]}" "any shipped -L ^forks$"
[ "$failures" -eq 0 ]
