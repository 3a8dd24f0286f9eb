#!/usr/bin/env bash
# Makes dist/Lumvaro-VERSION.zip: the four release modules (presets release-*), the users' READMEs
# in English and Russian, LICENSE, THIRD-PARTY-NOTICES.txt, CHANGELOG.md and SHA256SUMS; then
# checks the Windows modules' tables, what the Linux modules need from the system, that the
# notices name every third-party library linked into the modules, that the archive holds exactly
# those files, that SHA256SUMS sums every other one and the sums match, and that both READMEs
# are UTF-8 with a byte order mark and CRLF line ends and name every file.
#
# The modules are built in a Debian 12 root (scripts/debian-root.sh, its packages installed once
# into its cached tarball), whatever Debian runs this script, as Python's manylinux wheels are
# built on an old, fixed system: the same compilers, C library and runtimes make the same bytes
# on every machine, and the Linux modules keep the floor of glibc 2.17 and GCC 4.8's libstdc++
# that module_needs holds them to (a newer release's compiler binds newer symbol versions). The
# root gets the tracked files of the work tree (uncommitted changes to them included, untracked
# files not; a release is made from a clean clone) at this clone's own path, and its own Debian
# 12 source packages in .deps/; the archive comes back to dist/, each module with its debug file
# to build/PRESET/bin/, and its generated headers to build/PRESET/generated/. The compilers'
# versions are printed.
#
#   scripts/release.sh                      the archive, with the four modules
#   scripts/release.sh --modules PRESET...  only those release presets' modules, checked
#                                           (scripts/reproducible.sh, scripts/older-debian.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
source scripts/lib.sh
all_presets=(release-win-x64 release-win-x86 release-linux-x64 release-linux-x86)
release_suite=bookworm
release_packages=cmake,ninja-build,g++,g++-multilib,g++-mingw-w64-x86-64-posix,g++-mingw-w64-i686-posix,binutils-mingw-w64-x86-64,binutils-mingw-w64-i686,dpkg-dev,xz-utils

# In the root: the sources, the modules, their checks and (unless --modules) the archive.
in_root() {
  local archive_too=$1
  shift
  local presets=("$@") jobs=${JOBS:-$(nproc)} preset
  ./scripts/setup.sh --sources
  echo "=== built in Debian $(cat /etc/debian_version) with: $(g++ --version | head -n1);" \
    "$(x86_64-w64-mingw32-g++-posix --version | head -n1); $(ld --version | head -n1)"
  for preset in "${presets[@]}"; do
    echo "=== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    # The stripped Windows modules keep the export and import tables the platform's loader
    # expects; the Linux ones need no library or symbol version newer than the expected ones.
    case "$preset" in
    release-win-*) ctest --test-dir "build/$preset" -R '^module_tables$' --output-on-failure --no-tests=error ;;
    release-linux-*) ctest --test-dir "build/$preset" -R '^module_needs$' --output-on-failure --no-tests=error ;;
    esac
  done
  ./scripts/check-notices.sh "${presets[@]/#/build/}"
  [ "$archive_too" = yes ] || return 0

  echo "=== archive"
  local tree=build/release-linux-x64 version archive check expected actual summed
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
  archive="Lumvaro-$version.zip"
  rm -f "$tree/$archive"
  cpack --preset release >/dev/null
  mkdir -p dist
  cp "$tree/$archive" "dist/$archive"

  check=$(mktemp -d)
  (cd "$check" && cmake -E tar xf "$OLDPWD/dist/$archive")
  # The files the archive must hold (cmake/UserReadmes.cmake), each sum in SHA256SUMS but its
  # own, and the two READMEs in the encoding and line ends Notepad reads, naming every file.
  expected=$(LC_ALL=C sort "$tree/archive-files.txt")
  actual=$(cd "$check" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$actual" != "$expected" ]; then
    echo "release: dist/$archive holds" $actual", not" $expected >&2
    return 1
  fi
  (cd "$check" && sha256sum --quiet -c SHA256SUMS)
  summed=$(sed 's/^[0-9a-f]\{64\}  //' "$check/SHA256SUMS" | LC_ALL=C sort)
  if [ "$summed" != "$(grep -vx SHA256SUMS <<<"$expected")" ]; then
    echo "release: SHA256SUMS sums" $summed", not every other file of the archive" >&2
    return 1
  fi
  cmake -DFOLDER="$check" "-DFILES=$(paste -sd';' "$tree/archive-files.txt")" \
    -P cmake/CheckUserReadmes.cmake
  ls -l "dist/$archive"
  cat "$check/SHA256SUMS"
}

if [ "${1:-}" = --in-root ]; then
  shift
  in_root "$@"
  exit
fi

archive_too=yes
presets=("${all_presets[@]}")
if [ "${1:-}" = --modules ]; then
  shift
  archive_too=no
  presets=("$@")
  for preset in "${presets[@]}"; do
    [[ " ${all_presets[*]} " == *" $preset "* ]] ||
      { echo "release: $preset is not one of ${all_presets[*]}" >&2; exit 2; }
  done
  [ ${#presets[@]} -gt 0 ] || { echo "usage: scripts/release.sh [--modules PRESET...]" >&2; exit 2; }
elif [ $# -gt 0 ]; then
  echo "usage: scripts/release.sh [--modules PRESET...]" >&2
  exit 2
fi

here=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree_commit=$(git stash create)
git archive --format=tar "${tree_commit:-HEAD}" | (mkdir "$work/tree" && tar -xf - -C "$work/tree")
gets=()
[ "$archive_too" = no ] || gets+=(--get "$here/dist:$here/dist")
for preset in "${presets[@]}"; do
  gets+=(--get "$here/build/$preset/bin:$here/build/$preset/bin")
  gets+=(--get "$here/build/$preset/generated:$here/build/$preset/generated")
done
lumvaro_as_root env JOBS="${JOBS:-$(nproc)}" ./scripts/debian-root.sh --include "$release_packages" \
  --put "$work/tree:$here" "${gets[@]}" "$release_suite" -- \
  bash -c 'cd "$1" && shift && JOBS=$0 scripts/release.sh --in-root "$@"' \
  "${JOBS:-$(nproc)}" "$here" "$archive_too" "${presets[@]}"
lumvaro_is_root || sudo chown -R "$(id -u):$(id -g)" "$here/build" "$here/dist" 2>/dev/null || true
