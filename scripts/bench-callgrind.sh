#!/usr/bin/env bash
# Instructions per call, ours and the peer's (libqrencode + libpng), on the four workloads of
# bench/PeerBench.cpp, counted by callgrind: a stable figure on a machine whose timings are noisy.
# Only the calls inside LumvaroMeasuredCalls are counted; one call before them (symbol binding,
# first touch of fresh pages) is not.
# Usage: scripts/bench-callgrind.sh [BUILD_DIR]   (default build/linux-x64, built with benches)
# The texts are the repository's, bench/texts, whatever folder the build was configured with;
# LUMVARO_BENCH_TEXTS names another.
set -euo pipefail
cd "$(dirname "$0")/.."
export LUMVARO_BENCH_TEXTS=${LUMVARO_BENCH_TEXTS:-$PWD/bench/texts}
build=${1:-build/linux-x64}
bench="$build/bin/peer_bench"
if [ ! -x "$bench" ]; then
  echo "no $bench: cmake --preset linux-x64 && cmake --build --preset linux-x64 --target peer_bench" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is missing (scripts/setup.sh installs it)" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Calls counted per workload: enough to average, few enough for valgrind's pace.
declare -A calls=([W1]=20 [W2]=10 [W3]=4 [W4]=2)

instructions() {  # WHO WORKLOAD -> instructions per call
  local file="$out/$1-$2.out"
  valgrind --tool=callgrind --callgrind-out-file="$file" \
    --toggle-collect='*LumvaroMeasuredCalls*' \
    "$bench" "--calls=$1:$2:${calls[$2]}" >"$out/$1-$2.log" 2>&1 || {
    cat "$out/$1-$2.log" >&2
    return 1
  }
  local total
  total=$(awk '/^(summary|totals):/ {print $2; exit}' "$file")
  echo $((total / calls[$2]))
}

printf '%-4s %14s %14s %7s\n' "" "ours instr" "peer instr" "ratio"
for w in W1 W2 W3 W4; do
  ours=$(instructions ours "$w")
  peer=$(instructions peer "$w")
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN {printf "%.3f", a / b}')
  printf '%-4s %14d %14d %7s\n' "$w" "$ours" "$peer" "$ratio"
done
echo "(instructions per call under valgrind --tool=callgrind)"
