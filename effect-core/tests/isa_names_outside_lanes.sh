#!/usr/bin/env bash
# Fails when an instruction set's name (an x86 intrinsic, its vector types or header, a
# builtin, a CPU probe, an instruction-set macro, a target attribute or clone list, inline
# assembly) appears in a C, C++ or OpenCL source of the engine, the GPU path, the C
# interface, the plug-in or the application outside the lane headers and their sources
# (files named *lanes*): every such name belongs behind the architecture there, with a
# portable form beside it (docs/lanes.md).
# Usage: isa_names_outside_lanes.sh <source root>
set -u
root="${1:?usage: $0 <source root>}"
source "$(dirname "$0")/source_checks.sh"
names=(
  '\b_mm(256|512)?_[a-z0-9_]+'                   # intrinsics, called or not
  '\b_MM_[A-Z0-9_]+'                             # their macros
  '\b__m(64|128|256|512)'                        # their vector types
  '["<][a-z0-9]*intrin\.h[">]'                   # their headers
  '__builtin_ia32'                               # builtins
  '__builtin_cpu_[a-z]+'                         # CPU probes
  '\b__(MMX|SSE|AVX|FMA|F16C|BMI|POPCNT|LZCNT)[0-9A-Z_]*__\b'  # instruction-set macros
  '\b(__)?target(__)? *\( *"(arch=|avx|sse|fma)'  # target attributes
  '\b(__)?target_clones(__)?\b'
  '\b__asm(__)?\b'                               # inline assembly
  '\basm *((volatile|__volatile__|inline|goto)\b *)*\('
)
pattern=$(IFS='|'; echo "${names[*]}")
check_folders "$root" effect-core effect-gpu effect-ffi ofx apps
fail_on_lines \
  "instruction-set names outside the lane headers (move them into lanes.h or double_lanes.h)" \
  "$pattern" "${folders[@]}" \
  --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp' \
  --include='*.inc' --include='*.cl' --exclude='*lanes*'
