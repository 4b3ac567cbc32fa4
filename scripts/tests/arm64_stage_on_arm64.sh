#!/usr/bin/env bash
# scripts/test-arm64.sh on an arm64 machine (dpkg answering arm64): it must fail, name
# scripts/test.sh as what runs the arm64 checks there, and install nothing. Every program
# that installs or asks dpkg anything else is replaced by one that notes the call.
# Usage: arm64_stage_on_arm64.sh <scripts/test-arm64.sh>
set -u
stage="${1:?usage: $0 <scripts/test-arm64.sh>}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
for program in dpkg dpkg-query apt-get sudo; do
  cat >"$scratch/bin/$program" <<FAKE
#!/bin/sh
if [ "$program" = dpkg ] && [ "\$*" = --print-architecture ]; then echo arm64; exit 0; fi
echo "$program \$*" >>"$scratch/calls"
exit 1
FAKE
  chmod +x "$scratch/bin/$program"
done
message=$(PATH="$scratch/bin:$PATH" bash "$stage" 2>&1 >/dev/null)
status=$?
failures=0
if [ "$status" -eq 0 ]; then
  echo "the stage exited 0 on an arm64 machine" >&2
  failures=$((failures + 1))
fi
if [[ "$message" != *"scripts/test.sh runs the arm64 checks natively"* ]]; then
  echo "the stage did not send the arm64 machine to scripts/test.sh: $message" >&2
  failures=$((failures + 1))
fi
if [ -s "$scratch/calls" ]; then
  echo "the stage went on to install: $(cat "$scratch/calls")" >&2
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
