#!/usr/bin/env bash
# Usage: scripts/check-notices.sh [--notices FILE] TREE...
#
# Checks that THIRD-PARTY-NOTICES.txt names every piece of other people's code that the release
# modules carry, so that a new static dependency cannot ship without its notice. TREE is a
# release build tree (build/release-win-x64 and so on); scripts/release.sh passes all four.
#
# What a module carries is read from its link map, TREE/MODULE.map, which cmake/Release.cmake has
# the linker write at each link (-Wl,-Map). The map is the linker's own account of its
# inputs, whatever brought them in: a library named in CMake, a flag such as -static, the
# compiler driver's implicit start-up files and runtime libraries, or a linker script such as
# libc.so. Two parts of it are read:
#   - "Archive member included ...": every member taken from a static library (.a); a library
#     that is searched but gives nothing is not listed there, and carries nothing;
#   - the LOAD lines of object files given directly (start-up files such as crtbegin.o,
#     dllcrt2.o, crti.o, and the module's own objects).
# Shared libraries (.so) are used at run time, not carried, and left out.
#
# An input built in the tree is the project's own when all its objects (CMakeFiles/TARGET.dir/)
# come from sources in the repository outside .deps/; an archive libTARGET.a is judged by its
# target's objects. Anything else, the libraries from the system, those the build compiles from
# a Debian source package in .deps/, and any input the check cannot show to be the project's own,
# is third-party, and its file name (libdeflate.a,
# libstdc++.a, crtbegin.o) must appear on a "Linked as:" line of the notices. A missing one is
# named with the module and the path it came from, and the check exits 1. It prints, for each
# module, the notice sections of what it carries and the files each one came from.
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/.." && pwd)
notices="$root/THIRD-PARTY-NOTICES.txt"
if [ "${1:-}" = --notices ]; then
  notices=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--notices FILE] TREE..." >&2
  exit 2
fi
[ -f "$notices" ] || { echo "check-notices: $notices is missing" >&2; exit 1; }

# "name<TAB>section title" for every file name on a "Linked as:" line; the title is the line above
# the section's underline.
named=$(awk '
  /^-+$/ && prev != "" { title = prev }
  /^Linked as:/ { for (i = 3; i <= NF; i++) print $i "\t" title }
  { prev = $0 }' "$notices")

# Whether an object file of the tree comes from the repository's own sources:
# CMakeFiles/TARGET.dir/SOURCE.o (.obj, .res) with SOURCE in the repository, not in .deps/.
own_object() {
  local rel=${1#CMakeFiles/*.dir/}
  [ "$rel" != "$1" ] || return 1
  rel=${rel%.o}
  rel=${rel%.obj}
  rel=${rel%.res}
  case "$rel" in .deps/* | /* | ../*) return 1 ;; esac
  [ -f "$source/$rel" ]
}

# Whether an archive built in the tree, libTARGET.a, holds only the project's own objects.
own_archive() {
  local tree=$1 name target objects object
  name=$(basename "$2")
  target=${name#lib}
  target=${target%.a}
  [ -d "$tree/CMakeFiles/$target.dir" ] || return 1
  objects=$(cd "$tree" && find "CMakeFiles/$target.dir" -type f \( -name '*.o' -o -name '*.obj' \))
  [ -n "$objects" ] || return 1
  while IFS= read -r object; do
    own_object "$object" || return 1
  done <<<"$objects"
}

status=0
for tree in "$@"; do
  tree=${tree%/}
  maps=("$tree"/*.map)
  if [ ${#maps[@]} -ne 1 ]; then
    echo "check-notices: $tree has no single link map (build it with its release preset)" >&2
    status=1
    continue
  fi
  map=${maps[0]}
  modules=("$tree"/bin/*.dll "$tree"/bin/*.so)
  module=$(basename "${modules[0]}")
  # The sources the tree was configured from, so that a tree of another clone is judged by its own.
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$tree/CMakeCache.txt" 2>/dev/null || true)
  [ -d "$source" ] || source=$root

  archives=$(awk '
    /^Archive member included/ { members = 1; next }
    /^(Merging program|As-needed library|Discarded input|Allocating common|Memory Configuration)/ {
      members = 0
    }
    members && /^[^ \t]+\(/ { sub(/\(.*$/, "", $1); print $1 }' "$map" | LC_ALL=C sort -u)
  # LOAD lines with one word: "LOAD dll stuff" and the like are the linker's own.
  objects=$(awk '/^LOAD / && NF == 2 { print $2 }' "$map" |
    grep -v -E '\.(a|so|dll)$|\.so\.[0-9.]+$' | LC_ALL=C sort -u || true)

  carried=()
  while IFS= read -r input; do
    [ -n "$input" ] || continue
    case "$input" in
      /*) ;;  # from the system
      *)
        if [[ "$input" == *.a ]]; then
          own_archive "$tree" "$input" && continue
        else
          own_object "$input" && continue
        fi
        ;;
    esac
    name=$(basename "$input")
    title=$(awk -F '\t' -v n="$name" '$1 == n { print $2; exit }' <<<"$named")
    if [ -z "$title" ]; then
      echo "check-notices: $module carries code from $name ($input)," \
        "which $(basename "$notices") does not name on any \"Linked as:\" line" >&2
      status=1
    else
      carried+=("$title"$'\t'"$name")
    fi
  done <<<"$archives"$'\n'"$objects"

  echo "notices: $module carries"
  if [ ${#carried[@]} -eq 0 ]; then
    echo "  no third-party code"
  else
    printf '%s\n' "${carried[@]}" | LC_ALL=C sort -u | awk -F '\t' '
      $1 != title { if (title != "") print line; title = $1; line = "  " $1 ":" }
      { line = line " " $2 }
      END { print line }'
  fi
done
exit $status
