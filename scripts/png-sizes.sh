#!/usr/bin/env bash
# The sizes of a fixed set of PNGs, to hold a deflater change against: eight texts (the benchmark
# texts and those in bench/png-set) x four levels x nine sizes from 21 to 9999 px, those that fit,
# and the 32767 px image of the largest benchmark text at level L.
#   scripts/png-sizes.sh BIN_DIR OUT_DIR             writes OUT_DIR/NAME.png and OUT_DIR/sizes.txt
#   scripts/png-sizes.sh --compare OLD_DIR NEW_DIR   total and worst change between two runs
# BIN_DIR holds lumvaro-qr and the module beside it (e.g. build/linux-x64/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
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
