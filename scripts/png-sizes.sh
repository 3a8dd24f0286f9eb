#!/usr/bin/env bash
# The sizes of a fixed set of PNGs, to hold a deflater change against: eight texts (the benchmark
# texts and those in bench/png-set) x four levels x nine sizes from 21 to 9999 px, those that fit,
# and the 32767 px image of the largest benchmark text at level L.
#   scripts/png-sizes.sh BIN_DIR OUT_DIR             writes OUT_DIR/NAME.png and OUT_DIR/sizes.txt
#   scripts/png-sizes.sh --compare OLD_DIR NEW_DIR   total and worst change between two runs
#   scripts/png-sizes.sh --zopfli BIN_DIR OUT_DIR    against zopflipng, where it is installed
# BIN_DIR holds lumvaro-qr and the module beside it (e.g. build/linux-x64/bin).
#
# --zopfli: the workloads W1-W4 (bench/Workloads.h), made by BIN_DIR, and OUT_DIR's images under
# 3700 px (144 of them), each against zopflipng's recompression held to our output contract
# (scripts/zopfli-compare.py tells how; its results are cached, so a second run is quick).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--zopfli" ]; then
  command -v zopflipng >/dev/null || { echo "zopflipng is not installed: no comparison"; exit 0; }
  bin=$2
  pngs=$3
  texts=${LUMVARO_BENCH_TEXTS:-bench/texts}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # name, text, level, pixels a module: as bench/Workloads.h
  for workload in "W1 w1 M 10" "W2 w2 M 8" "W3 w3 L 4" "W4 w3 L 20"; do
    set -- $workload
    # The symbol's width with its quiet zone: the smallest side the component makes.
    low=0 high=185
    while [ $((high - low)) -gt 1 ]; do
      middle=$(((low + high) / 2))
      if "$bin/lumvaro-qr" - -l "$3" -s "$middle" -o "$work/probe.png" <"$texts/$2.txt" \
        >/dev/null 2>&1; then high=$middle; else low=$middle; fi
    done
    "$bin/lumvaro-qr" - -l "$3" -s $((high * $4)) -o "$work/$1.png" <"$texts/$2.txt" >/dev/null
  done
  rm -f "$work/probe.png"
  echo "== the workloads"
  python3 scripts/zopfli-compare.py "$work"/W?.png
  echo "== the images under 3700 px"
  python3 scripts/zopfli-compare.py $(awk '{ split($1, part, "-"); sub(/\.png$/, "", part[3])
    if (part[3] + 0 < 3700) print dir "/" $1 }' dir="$pngs" "$pngs/sizes.txt")
  exit 0
fi
if [ "${1:-}" = "--compare" ]; then
  join <(sort "$2/sizes.txt") <(sort "$3/sizes.txt") | awk '
    { old += $2; new += $3; change = ($3 - $2) / $2
      if (NR == 1 || change > worst) { worst = change; name = $1; a = $2; b = $3 } }
    END { printf "%d images: %d -> %d bytes (%+.3f%%); worst %s %d -> %d (%+.2f%%)\n",
          NR, old, new, 100 * (new - old) / old, name, a, b, 100 * worst }'
  exit 0
fi
bin=$1
out=$2
texts=${LUMVARO_BENCH_TEXTS:-bench/texts}
mkdir -p "$out"
: >"$out/sizes.txt"
for text in "$texts"/w1.txt "$texts"/w2.txt "$texts"/w3.txt bench/png-set/*.txt; do
  for level in L M Q H; do
    for size in 21 50 100 185 256 512 1000 3700 9999; do
      name=$(basename "$text" .txt)-$level-$size.png
      if "$bin/lumvaro-qr" - -l "$level" -s "$size" -o "$out/$name" <"$text" >/dev/null 2>&1; then
        echo "$name $(stat -c %s "$out/$name")" >>"$out/sizes.txt"
      fi
    done
  done
done
"$bin/lumvaro-qr" - -l L -s 32767 -o "$out/w3-L-32767.png" <"$texts/w3.txt" >/dev/null
echo "w3-L-32767.png $(stat -c %s "$out/w3-L-32767.png")" >>"$out/sizes.txt"
wc -l <"$out/sizes.txt"
