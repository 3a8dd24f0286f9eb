#!/usr/bin/env bash
# The soak: CALLS mixed calls (default 100,000) in one process through the host simulator, with
# objects replaced every 500 calls; fails if a host block is outstanding at the end, or if
# resident memory or the heap in use grew since the warm-up (tests/soak/Soak.cpp). Builds the
# linux-x64 preset first. The test command runs a short one (20,000 calls) as the ctest `soak`.
#
#   scripts/soak.sh [CALLS]
set -euo pipefail
cd "$(dirname "$0")/.."
calls=${1:-100000}
cmake --preset linux-x64 >/dev/null
cmake --build --preset linux-x64 -j "${JOBS:-$(nproc)}" --target lumvaro-soak
# glibc's per-thread cache off: the heap in use is then compared exactly.
GLIBC_TUNABLES=glibc.malloc.tcache_count=0 build/linux-x64/bin/lumvaro-soak --calls "$calls"
