# shellcheck shell=bash
# Quiet steps for the set-up scripts, sourced by them. Each step's output goes to one log; the
# script prints one short line per step with its time, or, when a step fails, which one, where
# its log is and the log's last lines, and exits 1. A command that fails outside any step is
# named too (file, line, command): no script that sources this ends without a word.
#
#   steps_begin NAME LOG [terminal]   NAME heads every line; LOG (made by the first step) is
#                                     appended to; with terminal, the step lines are printed only
#                                     when standard error is one
#   step WHAT COMMAND [ARGS...]       runs COMMAND (a function or a program) as the step WHAT,
#                                     under set -e, its standard input empty; a line that
#                                     COMMAND writes to the file $STEPS_NOTE is added to the
#                                     step's own (what it could not do, and why)
#   steps_elapsed                     prints the seconds since steps_begin or steps_clock (since
#                                     the script started, where neither has been called)
#
# For a script whose steps are not quiet, the clock alone (steps_begin starts it too):
#
#   steps_clock NAME                  NAME heads the lines of steps_lap; the clock starts
#   steps_lap WHAT                    prints "NAME: WHAT: N s" to standard error, N the seconds
#                                     since the clock started or since the last lap
#   steps_lap_elapsed                 prints the seconds since the last lap
#
# And for the stages of a longer command, whose output is shown as it comes (scripts/test.sh):
#
#   stage NAME COMMAND [ARGS...]      runs COMMAND in this shell as the stage NAME between the
#                                     lines "=== NAME" and "=== NAME: N s" (under set -e, which
#                                     holds in COMMAND, its failure ends the script)
#   stage_part WHAT                   called by a stage's COMMAND, ends a part of it: the stage's
#                                     last line then lists its parts, "=== NAME: WHAT in N s, ..."
#
# All the timing of the project's scripts is here.

steps_started=0
steps_lap_started=0

steps_elapsed() {
  echo $((SECONDS - steps_started))
}

steps_clock() {
  steps_name=$1
  steps_started=$SECONDS
  steps_lap_started=$SECONDS
}

steps_lap_elapsed() {
  echo $((SECONDS - steps_lap_started))
}

steps_lap() {
  echo "$steps_name: $1: $(steps_lap_elapsed) s" >&2
  steps_lap_started=$SECONDS
}

steps_begin() {
  steps_clock "$1"
  steps_log=$2
  steps_lines=always
  [ "${3:-}" != terminal ] || { [ -t 2 ] && steps_lines=always || steps_lines=never; }
  set -E
  # Named once, by the script itself: a subshell that fails is named by the command it is in.
  trap '[ "$BASHPID" != $$ ] || steps_failed_outside $? "${BASH_SOURCE[0]}" $LINENO "$BASH_COMMAND"' ERR
}

steps_failed_outside() {
  trap - ERR
  echo "$steps_name: failed (exit status $1) at ${2#"$PWD/"}:$3: $4" >&2
  exit 1
}

step() {
  local what=$1 started=$SECONDS status=0 note
  shift
  STEPS_NOTE=$(mktemp)
  export STEPS_NOTE
  mkdir -p "$(dirname "$steps_log")"
  printf '\n=== %s: %s (%s)\n' "$steps_name" "$what" "$(date -u +%FT%TZ)" >>"$steps_log"
  # A background subshell: set -e holds inside it, which it would not in an `if` or `||`.
  (
    steps_pid=$BASHPID
    trap '[ "$BASHPID" != "$steps_pid" ] ||
      echo "$steps_name: failed (exit status $?) at ${BASH_SOURCE[0]}:$LINENO: $BASH_COMMAND" >&2' ERR
    set -e
    "$@"
  ) </dev/null >>"$steps_log" 2>&1 &
  wait $! || status=$?
  note=$(cat "$STEPS_NOTE")
  rm -f "$STEPS_NOTE"
  if [ "$status" -ne 0 ]; then
    {
      echo "$steps_name: $what FAILED after $((SECONDS - started)) s (exit status $status); its output is in $steps_log, which ends:"
      tail -n 15 "$steps_log" | sed 's/^/    /'
    } >&2
    exit 1
  fi
  [ "$steps_lines" = never ] || echo "$steps_name: $what: $((SECONDS - started)) s${note:+ ($note)}" >&2
}

stage() {
  local name=$1
  shift
  stage_started=$SECONDS
  stage_parts=()
  echo "=== $name"
  # Not in a condition, so that set -e holds in COMMAND: under it, a failure ends the script.
  "$@"
  if [ ${#stage_parts[@]} -eq 0 ]; then
    echo "=== $name: $((SECONDS - stage_started)) s"
  else
    echo "=== $name: $(IFS=,; echo "${stage_parts[*]}" | sed 's/,/, /g')"
  fi
}

stage_part() {
  stage_parts+=("$1 in $((SECONDS - stage_started)) s")
  stage_started=$SECONDS
}
