#!/usr/bin/env bash
# Fuzzes the component through the host's surface (fuzz/ComponentFuzzer.cpp) for SECONDS (default
# 600): builds the `fuzz` preset (clang 14, libFuzzer, address and undefined-behaviour
# sanitizers), replays the saved crash cases in fuzz/regressions, then fuzzes from the committed
# seed corpus. New inputs go to build/fuzz/corpus, outside version control; an input that fails
# is left in build/fuzz/artifacts and fails the script. Save it in fuzz/regressions.
#
#   scripts/fuzz.sh [SECONDS]        the test command runs 120; an hour: scripts/fuzz.sh 3600
#   FUZZ_WORKERS=N                   N fuzzing processes at once (default 1)
#   scripts/fuzz.sh --merge          adds to fuzz/corpus the inputs of build/fuzz/corpus that reach
#                                    code the seeds do not
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzzer=build/fuzz/bin/component_fuzzer
work=build/fuzz/corpus
artifacts=build/fuzz/artifacts
mkdir -p "$work" "$artifacts"
options=(-max_len=8192 -timeout=30 -rss_limit_mb=4096 -print_final_stats=1)

if [ "${1:-}" = "--merge" ]; then
  "$fuzzer" "${options[@]}" -merge=1 -use_counters=0 fuzz/corpus "$work"
  exit 0
fi
seconds=${1:-600}

echo "fuzz: replaying $(ls fuzz/regressions | wc -l) saved crash cases"
"$fuzzer" "${options[@]}" fuzz/regressions/*

log=$artifacts/fuzz.log
workers=${FUZZ_WORKERS:-1}
status=0
if [ "$workers" -gt 1 ]; then
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
    -jobs="$workers" -workers="$workers" "$work" fuzz/corpus >"$log" 2>&1 || status=$?
  cat fuzz-*.log >>"$log" 2>/dev/null && rm -f fuzz-*.log
else
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
    "$work" fuzz/corpus >"$log" 2>&1 || status=$?
fi
runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
echo "fuzz: $runs executions in $seconds s; seed corpus $(ls fuzz/corpus | wc -l) inputs," \
  "working corpus $(ls "$work" | wc -l) inputs"
if [ "$status" -ne 0 ]; then
  grep -E 'ERROR|SUMMARY|ComponentFuzzer.cpp:[0-9]+:|Test unit written' "$log" | head -20
  echo "fuzz: FAILED (log: $log)"
  exit 1
fi
