#!/usr/bin/env bash
# Makes dist/Lumvaro-VERSION.zip: the four release modules (presets release-*), the user's README,
# LICENSE, THIRD-PARTY-NOTICES.txt, CHANGELOG.md and SHA256SUMS; then checks the Windows modules'
# tables, what the Linux modules need from the system, that the notices name every third-party
# library linked into the modules, that the archive holds exactly those files, and that the sums
# match.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
jobs=${JOBS:-$(nproc)}
presets=(release-win-x64 release-win-x86 release-linux-x64 release-linux-x86)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
# The stripped Windows modules keep the export and import tables the platform's loader expects;
# the Linux ones need no library or symbol version newer than the expected ones.
for preset in release-win-x64 release-win-x86; do
  ctest --test-dir "build/$preset" -R '^module_tables$' --output-on-failure
done
for preset in release-linux-x64 release-linux-x86; do
  ctest --test-dir "build/$preset" -R '^module_needs$' --output-on-failure --no-tests=error
done
./scripts/check-notices.sh "${presets[@]/#/build/}"

echo "=== archive"
tree=build/release-linux-x64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
archive="Lumvaro-$version.zip"
rm -f "$tree/$archive"
cpack --preset release >/dev/null
mkdir -p dist
cp "$tree/$archive" "dist/$archive"

check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
(cd "$check" && cmake -E tar xf "$OLDPWD/dist/$archive")
expected=$(printf '%s\n' Lumvaro32.dll Lumvaro64.dll README.txt SHA256SUMS libLumvaro32.so \
  libLumvaro64.so LICENSE THIRD-PARTY-NOTICES.txt CHANGELOG.md | LC_ALL=C sort)
actual=$(cd "$check" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
  echo "release: dist/$archive holds" $actual", not" $expected >&2
  exit 1
fi
(cd "$check" && sha256sum --quiet -c SHA256SUMS)
[ "$(wc -l <"$check/SHA256SUMS")" -eq 8 ]
ls -l "dist/$archive"
cat "$check/SHA256SUMS"
