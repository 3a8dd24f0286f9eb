#!/usr/bin/env bash
# Checks the documents' links (scripts/check-links.sh), then builds every target and runs every
# test: linux-x64 (with the decoder tests and a short soak),
# linux-x64 under the address and undefined-behaviour sanitizers, the threads under the thread
# sanitizer, linux-x86 under qemu-i386, win-x64 under wine64, win-x86 under wine32 on qemu-i386
# (scripts/wine32-env.sh), and the export and import tables of both Windows modules; then a short
# fuzzing run (FUZZ_SECONDS, default 120 s per fuzz target; 0 skips it), and the release: the
# archive made from a clean clone and the modules built twice, byte for byte the same
# (REPRODUCIBLE=0 skips it), each build in a Debian 12 root (scripts/release.sh); and the README's
# two commands on a bare Debian 13 root (scripts/bare-machine.sh: the main job, the full set-up
# and the linux-x64, linux-x86, win-x64 and win-x86 stages there; BARE_MACHINE=0 skips it); and the release modules on Debian 11 through a host compiled there
# (scripts/older-debian.sh; DEBIAN11=0 skips it); and the two commands in an unprivileged
# container (scripts/container.sh; CONTAINER=0 skips it). Each stage's time is printed.
#
# A stage, or a test, is left out only for a capability the machine lacks, asked before the stage
# starts (scripts/capabilities.sh) and named with its reason in the last line: win-x86 where i386
# programs cannot run; the stages that make a Debian root (bare-machine, release, debian-11,
# container) where no mount namespace can be made (no CAP_SYS_ADMIN), as in a container; and
# there the Windows stages' one test that mounts a full drive (addin_full_drive, labelled
# `mounts`), their other tests running. A stage that starts and fails fails the command; it exits
# 0 when every stage that could run passed.
#
#   LUMVARO_TEST_RESULT=FILE   the result for a program to read (scripts/container.sh): one line a
#                              stage or test, "ran<TAB>NAME" or "left-out<TAB>NAME<TAB>REASON",
#                              written when the command ends, whatever the outcome; a stage that
#                              failed is the last line, "failed<TAB>NAME"
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
source scripts/lib.sh
# shellcheck source=capabilities.sh
source scripts/capabilities.sh
# shellcheck source=steps.sh
source scripts/steps.sh
jobs=${JOBS:-$(nproc)}
export WINEDEBUG=-all
all_presets=(linux-x64 linux-x64-asan linux-x64-tsan linux-x86 win-x64 win-x86)
read -ra presets <<<"${PRESETS:-${all_presets[*]}}"
# The last line names the stages that ran, those left out and any retried wine32 start; the
# result file says the same for a program.
ran=()
left_out=() # each "stage (reason)", the reason without a comma: the last line joins them with commas
result_lines=()
result=${LUMVARO_TEST_RESULT:-}
stage_failed=""
wine_stop=() # the command that ends the wineserver of a Windows stage, while one is up
on_exit() {
  local status=$?
  [ ${#wine_stop[@]} -eq 0 ] || "${wine_stop[@]}"
  [ -z "$result" ] || {
    [ ${#result_lines[@]} -eq 0 ] || printf '%s\n' "${result_lines[@]}"
    [ -z "$stage_failed" ] || printf 'failed\t%s\n' "$stage_failed"
  } >"$result"
  return "$status"
}
trap on_exit EXIT
# The documents' relative links, first: a second and no set-up.
stage_failed=links
./scripts/check-links.sh
stage_failed=set-up
./scripts/setup.sh --check || ./scripts/setup.sh
stage_failed=""
passed() { # NAME
  ran+=("$1")
  result_lines+=("$(printf 'ran\t%s' "$1")")
}
leave_out() { # NAME REASON
  left_out+=("$1 ($2)")
  result_lines+=("$(printf 'left-out\t%s\t%s' "$1" "$2")")
}
not_chosen=()
for preset in "${all_presets[@]}"; do
  if [[ " ${presets[*]} " != *" $preset "* ]]; then
    not_chosen+=("$preset")
    result_lines+=("$(printf 'left-out\t%s\tPRESETS' "$preset")")
  fi
done
[ ${#not_chosen[@]} -eq 0 ] || left_out+=("${not_chosen[*]} (PRESETS)")
place=$(lumvaro_place)
can_make_roots=yes
lumvaro_can_make_roots || can_make_roots=no
no_roots="no mount namespaces here: $place"
can_mount=yes
lumvaro_can_mount || can_mount=no
retried=""
preset_stage() { # PRESET
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  stage_part built
  if [[ "$preset" == win-* ]]; then
    # One wineserver for all the programs, ended whatever happens: one that each program starts
    # and that ends after it races with the next program's start ("wine client error:0: recvmsg:
    # Connection reset by peer", seen with Debian 13's wine 10). ctest fails when it finds no
    # test, and scripts/wine32-run.sh when a program's tests did not run.
    if [ "$preset" = win-x86 ]; then
      rm -f build/wine32-retries.log
      wine_stop=(./scripts/wine32-env.sh stop)
      ./scripts/wine32-env.sh start
    else
      wine_stop=(lumvaro_wineserver_stop)
      lumvaro_wineserver_start
      # Wine's own services are started with it, apart from every test's output: started by a
      # test, they would hold its output open, and ctest would wait for them.
      WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot.exe </dev/null >/dev/null 2>&1
    fi
    ctest --preset "$preset" -j "$jobs" "${ctest_options[@]}"
    "${wine_stop[@]}"
    wine_stop=()
    if [ "$preset" = win-x86 ] && [ -f build/wine32-retries.log ]; then
      retried="$(wc -l <build/wine32-retries.log) win-x86 start(s) retried (build/wine32-retries.log)"
      echo "=== $retried:"
      cat build/wine32-retries.log
    fi
  else
    ctest --preset "$preset" -j "$jobs" "${ctest_options[@]}"
  fi
  stage_part tested
}
for preset in "${presets[@]}"; do
  if [ "$preset" = win-x86 ] && ! lumvaro_i386_runs; then
    leave_out win-x86 "no i386 execution and no binfmt_misc here: $place"
    continue
  fi
  stage_failed=$preset
  # The Windows full-drive test mounts a small tmpfs (cmake/WineFileCopyScratch.cmake); where
  # nothing can be mounted, it alone is left out.
  ctest_options=()
  if [[ "$preset" == win-* ]] && [ "$can_mount" = no ]; then
    ctest_options=(-LE '^mounts$')
    leave_out "$preset addin_full_drive" "no mounts here for its full drive: $place"
  fi
  stage "$preset" preset_stage "$preset"
  passed "$preset"
done
stage_failed=""
# A stage that makes Debian roots (scripts/debian-root.sh): run unless its setting is 0 or no
# mount namespace can be made here.
root_stage() { # NAME SETTING COMMAND...
  local name=$1 setting=$2
  shift 2
  if [ "${!setting:-1}" = 0 ]; then
    leave_out "$name" "$setting=0"
  elif [ "$can_make_roots" = no ]; then
    leave_out "$name" "$no_roots"
  else
    stage_failed=$name
    stage "$name" "$@"
    stage_failed=""
    passed "$name"
  fi
}
root_stage bare-machine BARE_MACHINE ./scripts/bare-machine.sh
fuzz_seconds=${FUZZ_SECONDS:-120}
if [ "$fuzz_seconds" -gt 0 ]; then
  stage_failed=fuzz
  stage fuzz ./scripts/fuzz.sh "$fuzz_seconds"
  stage_failed=""
  passed fuzz
else
  leave_out fuzz "FUZZ_SECONDS=0"
fi
# The release is built in a Debian 12 root (scripts/release.sh), twice, byte for byte the same.
root_stage release REPRODUCIBLE ./scripts/reproducible.sh
# The release modules on Debian 11, with its glibc and C++ runtime, through a host compiled there
# (scripts/older-debian.sh).
root_stage debian-11 DEBIAN11 ./scripts/older-debian.sh
# The two commands in an unprivileged container, where most people first try a project.
root_stage container CONTAINER ./scripts/container.sh
if [ ${#left_out[@]} -eq 0 ]; then
  summary="=== all tests passed: ${ran[*]}"
else
  summary="=== passed: ${ran[*]}; LEFT OUT: $(IFS=,; echo "${left_out[*]}" | sed 's/,/, /g')"
fi
[ -z "$retried" ] || summary+="; $retried"
elapsed=$(steps_elapsed)
echo "$summary (in $((elapsed / 60)) min $((elapsed % 60)) s)"
