#!/usr/bin/env bash
# The README's two commands as a newcomer runs them on a fresh machine: run inside a bare Debian
# root (scripts/bare-machine.sh) or an unprivileged container (scripts/container.sh), with the
# project cloned from REPO (branch under-test) into /root/lumvaro and scripts/steps.sh beside
# this script (its clock times the steps). In this order: the main job
# with no arguments, which must exit 0 and draw out/hello.png; the full set-up, then
# scripts/setup.sh --check, which must exit 0; then the test command with the VAR=VALUE settings
# given, whose last line ends the output.
#
#   fresh-machine.sh NAME REPO [VAR=VALUE...]
#
# Standard output is the log; standard error has one line per step with its time, NAME heading
# each (the set-up's own lines and the test command's last line among them). A step that fails
# ends it with exit status 1, its output's last lines shown and the project's logs added to the
# log.
set -uo pipefail
name=$1 repo=$2
shift 2
# shellcheck source=steps.sh
source "$(dirname "$0")/steps.sh"
steps_clock "$name"

run() { # WHAT SHOWN COMMAND...: SHOWN lines of its output are shown too (all, last or none)
  local what=$1 shown=$2 status
  shift 2
  printf "\n=== %s: %s\n" "$name" "$what"
  "$@" 2>&1 | tee /tmp/step.out
  status=${PIPESTATUS[0]}
  case "$shown" in
  all) sed "s/^/    /" /tmp/step.out >&2 ;;
  last) tail -n 1 /tmp/step.out | sed "s/^/    /" >&2 ;;
  esac
  if [ "$status" -ne 0 ]; then
    echo "$name: $what FAILED after $(steps_lap_elapsed) s (exit status $status)" >&2
    if [ "$shown" != all ]; then
      echo "$name: its output ends:" >&2
      tail -n 15 /tmp/step.out | sed "s/^/    /" >&2
    fi
    for f in build/*.log; do
      [ -f "$f" ] && printf "\n=== %s there\n" "$f" && cat "$f"
    done
    exit 1
  fi
  steps_lap "$what"
}

main_job() {
  scripts/main-job.sh || return
  head -c 8 out/hello.png | cmp -s - <(printf "\x89PNG\r\n\x1a\n") ||
    { echo "out/hello.png is not a PNG"; return 1; }
}

cd /root
run "clone" none git clone -q -b under-test "$repo" lumvaro || exit 1
cd lumvaro
run "main job" none main_job
run "set-up" all scripts/setup.sh
run "set-up check" all scripts/setup.sh --check
run "test command" last env "$@" scripts/test.sh
