#!/usr/bin/env bash
# Checks that the release modules are reproducible: two clean clones of HEAD, in two folders of
# different names and depths, each build the four release modules; every module and its debug
# file must be the same bytes in both. The first clone also makes the archive with
# scripts/release.sh, as a user would from a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
here=$(pwd)
commit=$(git rev-parse HEAD)
work=$(mktemp -d /tmp/lumvaro-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT
first="$work/a"
second="$work/second/clone-of-lumvaro"
presets=(release-win-x64 release-win-x86 release-linux-x64 release-linux-x86)

for clone in "$first" "$second"; do
  git clone --quiet --no-checkout "$here" "$clone"
  git -C "$clone" checkout --quiet --detach "$commit"
  # The third-party sources that setup.sh unpacks, so the clones need no network.
  cp -a "$here/.deps" "$clone/"
done

echo "=== $first: scripts/release.sh"
"$first/scripts/release.sh" >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
echo "=== $second"
for preset in "${presets[@]}"; do
  (cd "$second" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null)
done

status=0
for preset in "${presets[@]}"; do
  for file in "$first/build/$preset"/bin/*; do
    name=${file#"$first/"}
    if cmp -s "$file" "$second/$name"; then
      echo "same       $(sha256sum "$file" | cut -c1-16)  $name"
    else
      echo "DIFFERENT  $name"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "reproducible: every release module and debug file is the same in both clones"
exit "$status"
