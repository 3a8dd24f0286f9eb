#!/usr/bin/env bash
# Checks that the release modules are reproducible: two clean clones of HEAD, in two folders of
# different names and depths, each build the four release modules (scripts/release.sh, in its
# Debian 12 root, each at its clone's path); every module and its debug file must be the same
# bytes in both. The first clone makes the archive too, as a user would from a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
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
done

echo "=== $first: scripts/release.sh"
"$first/scripts/release.sh" >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
echo "=== $second: scripts/release.sh --modules"
"$second/scripts/release.sh" --modules "${presets[@]}" >"$work/modules.log" 2>&1 ||
  { cat "$work/modules.log"; exit 1; }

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
