#!/usr/bin/env bash
# Fuzzes for SECONDS (default 600) each target: `component` (fuzz/ComponentFuzzer.cpp, the
# component through the host's surface) and `deflate` (fuzz/DeflateFuzzer.cpp, the scanline
# deflater alone, every stream inflated by zlib and libdeflate). Builds the `fuzz` preset (clang
# 14, libFuzzer, address and undefined-behaviour sanitizers), replays each target's saved crash
# cases, then fuzzes from its committed seed corpus. New inputs go to build/fuzz/<target>-corpus,
# outside version control; an input that fails is left in build/fuzz/artifacts and fails the
# script. Save it in the target's regressions folder.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   the test command runs 120 s each; an hour of the
#                                           deflater: scripts/fuzz.sh 3600 deflate
#   FUZZ_WORKERS=N                          N fuzzing processes at once (default 1)
#   scripts/fuzz.sh --merge [TARGET...]     adds to the seed corpus the inputs of the working
#                                           corpus that reach code the seeds do not
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

# Per target: the program, its seed corpus, its saved crash cases and its longest input.
declare -A program=([component]=component_fuzzer [deflate]=deflate_fuzzer)
declare -A seeds=([component]=fuzz/corpus [deflate]=fuzz/deflate-corpus)
declare -A regressions=([component]=fuzz/regressions [deflate]=fuzz/deflate-regressions)
declare -A longest=([component]=8192 [deflate]=4096)

merge=0
if [ "${1:-}" = "--merge" ]; then
  merge=1
  shift
fi
seconds=600
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(component deflate)

for target in "${targets[@]}"; do
  fuzzer=build/fuzz/bin/${program[$target]:?unknown target $target}
  work=build/fuzz/$target-corpus
  mkdir -p "$work" "${seeds[$target]}"
  options=(-max_len="${longest[$target]}" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1)
  if [ "$merge" -eq 1 ]; then
    "$fuzzer" "${options[@]}" -merge=1 -use_counters=0 "${seeds[$target]}" "$work"
    continue
  fi

  echo "fuzz $target: replaying $(ls "${regressions[$target]}" | wc -l) saved crash cases"
  "$fuzzer" "${options[@]}" "${regressions[$target]}"/*

  log=$artifacts/$target.log
  workers=${FUZZ_WORKERS:-1}
  status=0
  if [ "$workers" -gt 1 ]; then
    "$fuzzer" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
      -jobs="$workers" -workers="$workers" "$work" "${seeds[$target]}" >"$log" 2>&1 || status=$?
    cat fuzz-*.log >>"$log" 2>/dev/null && rm -f fuzz-*.log
  else
    "$fuzzer" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
      "$work" "${seeds[$target]}" >"$log" 2>&1 || status=$?
  fi
  runs=$(grep -h 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  echo "fuzz $target: $runs executions in $seconds s; seed corpus" \
    "$(ls "${seeds[$target]}" | wc -l) inputs, working corpus $(ls "$work" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|Fuzzer.cpp:[0-9]+:|: check failed: |Test unit written' "$log" |
      head -20
    echo "fuzz $target: FAILED (log: $log)"
    exit 1
  fi
done
