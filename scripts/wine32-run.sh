#!/usr/bin/env bash
# Runs an i386 Windows program in the project's wine32 environment (scripts/wine32-env.sh): the
# win-x86 build's CMAKE_CROSSCOMPILING_EMULATOR.
#
# A start of the environment that fails before the program has printed anything (wine's or
# qemu's own lines aside) is retried, twice at most, and each retry is logged here and in
# build/wine32-retries.log. A program that printed and failed is never retried. A program that
# exits 0 without printing anything fails: its tests cannot have run.
#   WINE32_START_TIMEOUT   seconds a silent start may take before it counts as failed (300)
set -uo pipefail
# shellcheck source=wine32-env.sh
source "$(dirname "$0")/wine32-env.sh"
if [ ! -f "$WINEPREFIX/.lumvaro-ready" ]; then
  echo "wine32-run: no prefix at $WINEPREFIX: run scripts/setup.sh" >&2
  exit 1
fi
retries_log="$wine32_root/build/wine32-retries.log"
start_timeout=${WINE32_START_TIMEOUT:-300}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Lines that are the environment's, not the program's.
environment_only() {
  ! grep -qvE '^(wine: |wineserver: |qemu: |[0-9a-f]{4}:(err|fixme|warn):|$)' "$1"
}

for attempt in 1 2 3; do
  # Persistent for a while after the last program, so the next one finds wine started.
  /usr/lib/wine/wineserver -p600 >/dev/null 2>&1 || true
  # The program's output goes to the log while it runs; a start that stays silent for too long
  # is ended.
  "$WINELOADER" "$@" >"$log" 2>&1 &
  pid=$!
  waited=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ ! -s "$log" ] && [ "$waited" -ge "$start_timeout" ]; then
      kill "$pid" 2>/dev/null
      echo "wine: no output within $start_timeout s" >>"$log"
      break
    fi
    sleep 1
    waited=$((waited + 1))
  done
  wait "$pid"
  status=$?
  cat "$log"
  if [ "$status" -eq 0 ]; then
    if [ ! -s "$log" ]; then
      echo "wine32-run: $1 exited 0 but printed nothing" >&2
      exit 1
    fi
    # A test program that stopped half-way (a crash in the environment can exit 0).
    if grep -q '^\[==========\] Running' "$log" &&
      ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$log"; then
      echo "wine32-run: $1 stopped before its tests had run" >&2
      exit 1
    fi
    exit 0
  fi
  if ! environment_only "$log" || [ "$attempt" -eq 3 ]; then
    exit "$status"
  fi
  message="wine32-run: $(date -u +%FT%TZ) start of $(basename "$1") failed before it printed anything (exit $status); retry $attempt of 2"
  echo "$message" >&2
  mkdir -p "$(dirname "$retries_log")"
  echo "$message" >>"$retries_log"
done
