#!/usr/bin/env bash
# The public-header check on a scratch tree of one header per case: a public header that
# includes an internal one must fail it; the same line in an internal header, and a public
# header that includes only public ones, must pass.
# Usage: public_headers_cases.sh <public_headers_no_detail.sh>
set -u
check="${1:?usage: $0 <public_headers_no_detail.sh>}"
source "$(dirname "$0")/source_checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# expect <status> <header under effect-core/include/kinoro> <line>
expect() { expect_check "$1" "$check" "$scratch" "effect-core/include/kinoro/$2" "$3"; }
expect 1 common/pool.h '#include "kinoro/common/detail/lanes.h"'
expect 1 vhs/vhs.h '#  include <kinoro/pipeline/detail/handoff.h>'
expect 1 image/srgb_pixel.inc '#include "detail/lanes.h"'
expect 0 common/detail/spin_until.h '#include "kinoro/common/detail/lanes.h"'
expect 0 vhs/vhs.h '#include "kinoro/pipeline/module_form.h"'
expect 0 common/pool.h '// spin_until is in kinoro/common/detail/spin_until.h'
[ "$failures" -eq 0 ]
