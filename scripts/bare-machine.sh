#!/usr/bin/env bash
# The README's two commands on a bare machine of the Debian release a newcomer installs today,
# Debian 13 (trixie): a throw-away root made by mmdebstrap (scripts/debian-root.sh: the apt
# variant plus git, ca-certificates, sudo and locales, nothing of the project's), into which the
# current commit is cloned; there, in this order (scripts/fresh-machine.sh),
#   1. the main job with no arguments, which must exit 0 and draw out/hello.png;
#   2. the full set-up, scripts/setup.sh, then scripts/setup.sh --check, which must exit 0;
#   3. the test command's linux-x64, linux-x86, win-x64 and win-x86 stages (this stage, fuzzing,
#      the release and Debian 11 left out), with the release's own compilers, qemu and wine.
# Every package these need is installed inside the root by the project's own scripts; only the
# machine's downloaded package files are shared, read-only. One line per step with its time; the
# output goes to build/bare-machine.log (the root's own logs are added to it when a step fails).
# Runs as root (through sudo otherwise).
#
#   scripts/bare-machine.sh [--suite SUITE] [COMMIT]
#       COMMIT (default HEAD) is the one cloned: uncommitted changes are tried as
#       $(git stash create); SUITE (default trixie) another release, bookworm for Debian 12
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
lumvaro_become_root "$@"
cd "$(dirname "$0")/.."
# shellcheck source=steps.sh
source scripts/steps.sh
log="$PWD/build/bare-machine.log"
mkdir -p build
: >"$log"
steps_clock bare-machine
suite=trixie
if [ "${1:-}" = --suite ]; then
  suite=${2:?}
  shift 2
fi

commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git init -q --bare "$scratch/lumvaro.git"
git push -q "$scratch/lumvaro.git" "$commit:refs/heads/under-test"

# Standard output is the log, standard error the stage's lines.
if ! scripts/debian-root.sh --include git,ca-certificates,sudo,locales \
  --put "$scratch/lumvaro.git:/root/lumvaro.git" --put scripts/fresh-machine.sh:/root/fresh-machine.sh \
  --put scripts/steps.sh:/root/steps.sh \
  "$suite" -- bash /root/fresh-machine.sh bare-machine /root/lumvaro.git \
  PRESETS="linux-x64 linux-x86 win-x64 win-x86" FUZZ_SECONDS=0 REPRODUCIBLE=0 BARE_MACHINE=0 \
  DEBIAN11=0 CONTAINER=0 >>"$log"; then
  echo "bare-machine: FAILED after $(steps_elapsed) s; its output is in $log" >&2
  exit 1
fi
echo "bare-machine: passed on $suite in $(steps_elapsed) s" >&2
