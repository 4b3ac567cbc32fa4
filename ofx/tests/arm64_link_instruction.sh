#!/usr/bin/env bash
# Runs the instruction docs/plugin.md gives an arm64 user whose host looks for the plug-in
# in Contents/Linux-x86-64 (the lines of its block after the install) on scratch bundles:
# one with the arm64 folder alone, one with both processors' folders, and that one again
# after a second run. Each must end with Contents/Linux-x86-64 a link to Linux-aarch64, and
# the bundle with both must keep its x86-64 build in Contents/Linux-x86-64.unused.
# Usage: arm64_link_instruction.sh <docs/plugin.md>
set -u
page="${1:?usage: $0 <docs/plugin.md>}"
# The indented block that makes the link, without its install line.
lines=$(awk '/^    / { block = block $0 "\n"; next }
             { if (block ~ /ln -[a-zA-Z]* *Linux-aarch64/) { printf "%s", block; exit }
               block = "" }' "$page" | sed 's/^    //' | grep -v '^cmake --install')
if [ -z "$lines" ]; then
  echo "no block in $page links Linux-aarch64" >&2
  exit 2
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}
# bundle <processor folder...>: a fresh bundle in the scratch folder, whose module in each
# folder holds the folder's name.
bundle() {
  rm -rf "$scratch/obvarastudio.ofx.bundle"
  local arch
  for arch in "$@"; do
    mkdir -p "$scratch/obvarastudio.ofx.bundle/Contents/$arch"
    echo "$arch" >"$scratch/obvarastudio.ofx.bundle/Contents/$arch/obvarastudio.ofx"
    echo "$arch" >"$scratch/obvarastudio.ofx.bundle/Contents/$arch/libtbb.so.12"
  done
}
run() {
  (cd "$scratch" && bash -e) <<<"${lines//\/usr\/OFX\/Plugins/$scratch}" ||
    fail "the instruction failed on the bundle ($1)"
}
# expect_linked <case> [<kept x86-64 folder>]
expect_linked() {
  local contents="$scratch/obvarastudio.ofx.bundle/Contents"
  if [ ! -L "$contents/Linux-x86-64" ] ||
    [ "$(readlink "$contents/Linux-x86-64")" != Linux-aarch64 ]; then
    fail "Contents/Linux-x86-64 is not a link to Linux-aarch64 ($1)"
  fi
  for f in obvarastudio.ofx libtbb.so.12; do
    if [ "$(cat "$contents/Linux-x86-64/$f" 2>/dev/null)" != Linux-aarch64 ]; then
      fail "Contents/Linux-x86-64/$f is not the arm64 one ($1)"
    fi
  done
  if [ -e "$contents/Linux-aarch64/Linux-aarch64" ] ||
    [ -e "$contents/Linux-aarch64/Linux-x86-64" ]; then
    fail "a link inside Contents/Linux-aarch64 ($1)"
  fi
  if [ -n "${2:-}" ] &&
    [ "$(cat "$contents/Linux-x86-64.unused/obvarastudio.ofx" 2>/dev/null)" != Linux-x86-64 ]; then
    fail "the x86-64 build is not kept in Contents/Linux-x86-64.unused ($1)"
  fi
}
bundle Linux-aarch64
run "arm64 alone"
expect_linked "arm64 alone"
bundle Linux-aarch64 Linux-x86-64
run "both processors"
expect_linked "both processors" kept
run "both processors, run twice"
expect_linked "both processors, run twice" kept
[ "$failures" -eq 0 ]
