#!/usr/bin/env bash
# Runs an i386 Windows program in the project's wine32 environment (scripts/wine32-env.sh): the
# win-x86 build's CMAKE_CROSSCOMPILING_EMULATOR.
#
# Only a start failure of the environment that has been seen here is retried, twice at most: the
# program printed nothing and the environment's lines name one of these.
#   "wine: no output within N s"                this script's own line for a silent start: under
#                                               qemu-user 7.2 starts took 4 to 5 minutes
#   "wine client error:<thread>: partial write" wine's threads losing their server under
#                                               qemu-user 7.2
# A crash is never retried, not even one before the program's first line (our DLL faulting as it
# loads or in its first call prints only "wine: Unhandled page fault ...", "Unhandled
# exception", "Unhandled illegal instruction"...): a retry could pass it. Nor is a program that
# printed and failed. Each retry is logged here and in build/wine32-retries.log, with wine's
# lines; scripts/test.sh names them in its last line. A program that exits 0 without printing
# anything fails: its tests cannot have run.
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
# Only this shell's exit removes the log: a start ended before its exec runs the trap as well.
trap '[ "$BASHPID" != "$$" ] || rm -f "$log"' EXIT

# Lines that are the environment's, not the program's.
environment_only() {
  ! grep -qvE '^(wine: |wine client error:|wineserver: |qemu: |[0-9a-f]{4}:(err|fixme|warn):|$)' "$1"
}

# The start failures named above, and the words of every fault report, which win over them.
start_failure='^(wine: no output within [0-9]+ s|wine client error:[0-9a-f]+: partial write.*)$'
fault_report='Unhandled|[Ee]xception|[Ff]ault|[Ss]ignal|[Ss]egmentation|[Aa]ssertion|[Aa]bort|core dumped|Backtrace'
retryable() {
  environment_only "$1" && grep -qE "$start_failure" "$1" && ! grep -qE "$fault_report" "$1"
}

for attempt in 1 2 3; do
  # Persistent for a while after the last program, so the next one finds wine started.
  lumvaro_wineserver_start 600 >/dev/null 2>&1 || true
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
  if ! retryable "$log" || [ "$attempt" -eq 3 ]; then
    exit "$status"
  fi
  message="wine32-run: $(date -u +%FT%TZ) start of $(basename "$1") failed before it printed anything (exit $status: $(grep -E "$start_failure" "$log" | head -1)); retry $attempt of 2"
  echo "$message" >&2
  mkdir -p "$(dirname "$retries_log")"
  echo "$message" >>"$retries_log"
done
