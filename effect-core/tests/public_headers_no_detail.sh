#!/usr/bin/env bash
# Fails when a public header (one in an include/ folder of the engine, the C interface or
# the GPU path, outside the internal detail/ folders) includes an internal header (one in a
# detail/ folder): a caller that includes a public header would get the internal one too.
# Usage: public_headers_no_detail.sh <source root>
set -u
root="${1:?usage: $0 <source root>}"
source "$(dirname "$0")/source_checks.sh"
check_folders "$root" effect-core/include effect-ffi/include effect-gpu/include
fail_on_lines \
  "public headers that include internal ones (move what they need out of detail/, or move the header into detail/)" \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?detail/' "${folders[@]}" \
  --include='*.h' --include='*.hpp' --include='*.inc' --exclude-dir=detail
