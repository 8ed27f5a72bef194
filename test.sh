#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the test configuration and runs
# every test. With --tsan: builds build/tsan and runs the "stress" label under
# ThreadSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")"

preset=test
case "${1:-}" in
  "") ;;
  --tsan) preset=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

Tools/setup-debian.sh

jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"

runner=()
if [ "$preset" = tsan ] && command -v setarch >/dev/null 2>&1; then
  # ThreadSanitizer needs its fixed shadow layout; without address
  # randomisation it also runs on kernels with high mmap entropy.
  runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" ctest --preset "$preset" -j "$jobs"
