#!/usr/bin/env bash
# The README's two commands in an unprivileged container, where most people and CI jobs first try
# a project: Debian's docker.io, default settings but --network host, and an image of a bare
# Debian root (the apt variant plus git, ca-certificates, sudo and locales: the bare-machine
# stage's tarball, imported, never pulled), into which the current commit is cloned. There
# (scripts/fresh-machine.sh): the main job, the full set-up, scripts/setup.sh --check, then the
# test command with fuzzing left out and its linux-x64, linux-x86, win-x64 and win-x86 stages
# asked for: the Linux ones and win-x64 run, win-x64 without its full-drive test, which needs a
# mount; win-x86 is left out (no i386 execution), as are the stages that make Debian roots. A
# container has neither CAP_SYS_ADMIN nor mount namespaces: the set-up must complete, and the
# test command must pass with each stage or test it cannot run named with its reason, which this
# stage checks in the result file that the test command writes for it (LUMVARO_TEST_RESULT).
#
# So that the container sees a kernel that runs no i386 code, the machine's qemu-i386 binfmt_misc
# handler is switched off for the stage and switched on again afterwards; where the kernel runs
# i386 code itself, which no switch stops, the container's work runs under scripts/no-i386.c, a
# seccomp filter stacked on the container's own that ends any i386 process at its first system
# call. Either way i386 programs cannot run in the container and nothing can be registered there:
# the set-up must complete and the test command must leave win-x86 out, named with its reason.
#
# The Docker daemon is a private one of the stage's own: its socket, data and state under
# /var/cache/lumvaro/docker, started here and stopped afterwards, also on a failure or an
# interrupt; no bridge, no firewall rules. Nothing stays mounted under that folder after the
# daemon has stopped (it leaves its network namespace's nsfs mount, exec/netns/default): what it
# leaves is unmounted, and the stage fails if a mount remains. One line per step with its time;
# the output goes to build/container.log. Runs as root (through sudo otherwise).
#
#   scripts/container.sh [--suite SUITE] [COMMIT]
#       COMMIT (default HEAD) is the one cloned ($(git stash create) tries uncommitted changes);
#       SUITE (default bookworm) the container's Debian release, trixie for Debian 13
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
lumvaro_become_root "$@"
cd "$(dirname "$0")/.."
# shellcheck source=steps.sh
source scripts/steps.sh
log="$PWD/build/container.log"
mkdir -p build
: >"$log"
steps_clock container
suite=bookworm
if [ "${1:-}" = --suite ]; then
  suite=${2:?}
  shift 2
fi
commit=$(git rev-parse --verify "${1:-HEAD}^{commit}")
# shellcheck source=capabilities.sh
source scripts/capabilities.sh

fail() {
  echo "container: $* after $(steps_elapsed) s; the output is in $log" >&2
  exit 1
}
say() {
  echo "container: $*" >&2
}

state=/var/cache/lumvaro/docker
scratch=$(mktemp -d)
handler=$lumvaro_binfmt/qemu-i386
handler_was_on=no
dockerd_pid=""
# The mounts under the daemon's folder, deepest first.
mounts_under_state() {
  findmnt -rn -o TARGET | awk -v folder="$state/" 'index($0, folder) == 1' | sort -r
}
# Stops the daemon and unmounts what it left; fails when a mount remains.
stop_daemon() {
  local target
  if [ -n "$dockerd_pid" ]; then
    docker_cli rm -f "lumvaro-$$" >/dev/null 2>&1 || true
    kill "$dockerd_pid" 2>/dev/null || true
    wait "$dockerd_pid" 2>/dev/null || true
    dockerd_pid=""
  fi
  for target in $(mounts_under_state); do
    umount "$target" 2>>"$log" || umount -l "$target" 2>>"$log" || true
  done
  [ -z "$(mounts_under_state)" ]
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_daemon || echo "container: still mounted under $state: $(mounts_under_state | paste -sd' ')" >&2
  [ "$handler_was_on" = no ] || echo 1 >"$handler"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

docker_cli() {
  /usr/bin/docker --host "unix://$state/docker.sock" "$@"
}

if ! lumvaro_installed docker.io; then
  lumvaro_apt_install docker.io >>"$log" 2>&1 || fail "installing docker.io failed"
fi
tarball=$(scripts/debian-root.sh --include git,ca-certificates,sudo,locales --tarball "$suite") ||
  fail "the $suite root's tarball could not be made"
steps_lap "docker.io and the $suite image's tarball"

mkdir -p "$state"
# One stage at a time: the daemon, its socket and its state are the stage's alone.
exec 8>"$state/lock"
flock -n 8 || fail "another container stage is running (it holds $state/lock)"
# The daemon's own containerd is started under its exec root.
/usr/sbin/dockerd --host "unix://$state/docker.sock" --data-root "$state/data" \
  --exec-root "$state/exec" --pidfile "$state/dockerd.pid" --bridge=none --iptables=false \
  --ip-masq=false >>"$log" 2>&1 &
dockerd_pid=$!
for _ in $(seq 60); do
  docker_cli info >/dev/null 2>&1 && break
  kill -0 "$dockerd_pid" 2>/dev/null || fail "dockerd stopped at its start"
  sleep 1
done
docker_cli info >/dev/null 2>&1 || fail "dockerd did not answer within 60 s"
image="lumvaro-bare:$suite-$(basename "$tarball" .tar | sed 's/.*-//')"
if ! docker_cli image inspect "$image" >/dev/null 2>&1; then
  docker_cli import "$tarball" "$image" >>"$log" 2>&1 || fail "importing $tarball failed"
fi
steps_lap "private dockerd and the image $image"

git init -q --bare "$scratch/lumvaro.git"
git push -q "$scratch/lumvaro.git" "$commit:refs/heads/under-test"
cp scripts/fresh-machine.sh scripts/steps.sh "$scratch/"
mkdir "$scratch/result"
if lumvaro_binfmt_enabled qemu-i386; then
  echo 0 >"$handler"
  handler_was_on=yes
fi
no_i386=()
if lumvaro_i386_runs; then
  gcc -O2 -static -o "$scratch/no-i386" scripts/no-i386.c >>"$log" 2>&1 ||
    fail "scripts/no-i386.c did not compile"
  no_i386=(/root/under-test/no-i386)
  say "i386 code runs on this kernel itself: the container's work runs under scripts/no-i386.c"
fi

# Unprivileged, as docker runs a container by default.
docker_cli run --rm --name "lumvaro-$$" --network host -v "$scratch:/root/under-test:ro" \
  -v "$scratch/result:/root/result" "$image" \
  "${no_i386[@]}" bash /root/under-test/fresh-machine.sh container /root/under-test/lumvaro.git \
  PRESETS="linux-x64 linux-x86 win-x64 win-x86" FUZZ_SECONDS=0 \
  LUMVARO_TEST_RESULT=/root/result/test-result >>"$log" ||
  fail "the two commands in the container failed"
stop_daemon || fail "still mounted under $state after the daemon stopped: $(mounts_under_state | paste -sd' ')"

# The stages and the test the container cannot run are named with their reasons, and every other
# one ran: the test command's result file, one line each (scripts/test.sh).
result_file="$scratch/result/test-result"
[ -f "$result_file" ] || fail "the test command wrote no result"
expected=(
  "ran	linux-x64"
  "ran	linux-x86"
  "ran	win-x64"
  "left-out	win-x64 addin_full_drive	no mounts here for its full drive: a container"
  "left-out	win-x86	no i386 execution and no binfmt_misc here: a container"
  "left-out	bare-machine	no mount namespaces here: a container"
  "left-out	release	no mount namespaces here: a container"
  "left-out	debian-11	no mount namespaces here: a container"
  "left-out	container	no mount namespaces here: a container"
)
for line in "${expected[@]}"; do
  grep -qxF -- "$line" "$result_file" ||
    fail "the test command's result lacks \"$line\"; it holds: $(paste -sd'|' "$result_file")"
done
! grep -q '^failed' "$result_file" || fail "the test command's result: $(grep '^failed' "$result_file")"
say "passed on $suite in $(steps_elapsed) s"
