#!/usr/bin/env bash
# The large-buffer allocator built with clang apart from the project's build
# (src/platform/LargeBuffer.cpp and clang_asan_probe.cpp, a few seconds):
# with AddressSanitizer, writing the last byte of a 4 MiB mapped block passes
# and writing the byte after it is reported; without a sanitizer (which
# needs the whole address space), a block is had under a limit of the
# address space that only the kept blocks' release leaves room for. The
# probes are built in a fresh folder under the temporary folder, removed at
# the end.
#   clang_asan_check.sh CLANG++ SOURCE_ROOT
set -euo pipefail
cxx=$1
root=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qv_clang_asan.XXXXXX")
trap 'rm -rf "$work"' EXIT
probe="$work/clang_asan_probe"
"$cxx" -std=c++20 -g -O1 -fsanitize=address -fno-omit-frame-pointer -I"$root/src" \
  "$root/src/platform/LargeBuffer.cpp" "$root/tests/platform/clang_asan_probe.cpp" -o "$probe"
export ASAN_OPTIONS=abort_on_error=0:detect_leaks=1
if ! "$probe" inside; then
  echo "FAIL: writing the block's last byte was refused" >&2
  exit 1
fi
log="$work/over.log"
if "$probe" over >"$log" 2>&1; then
  cat "$log"
  echo "FAIL: the byte after the block was written without a report" >&2
  exit 1
fi
cat "$log"
if ! grep -q "ERROR: AddressSanitizer: use-after-poison" "$log"; then
  echo "FAIL: the overrun was not reported as a write to poisoned memory" >&2
  exit 1
fi
echo "the overrun of the 4 MiB block was reported"

plain="$work/clang_retry_probe"
"$cxx" -std=c++20 -g -O1 -I"$root/src" \
  "$root/src/platform/LargeBuffer.cpp" "$root/tests/platform/clang_asan_probe.cpp" -o "$plain"
"$plain" retry
