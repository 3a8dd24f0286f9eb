#!/usr/bin/env bash
# The main job: builds the Linux module and lumvaro-qr, then has lumvaro-qr load the module as
# the platform does and make a QR Code PNG from a text. It installs only the Debian packages that
# this build needs and changes nothing else on the machine (scripts/setup.sh does the full set-up
# for the tests). Quiet when things go well: package and build output go to build/main-job.log,
# which a failure names, with its last lines; on a terminal, one short line per step.
# Usage: scripts/main-job.sh [TEXT [lumvaro-qr options]]   (lumvaro-qr --help lists them)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.sh
source scripts/lib.sh
# shellcheck source=steps.sh
source scripts/steps.sh
packages=(g++ cmake ninja-build liblodepng-dev libdeflate-dev)
mkdir -p build
log="$PWD/build/main-job.log"
: >"$log"
steps_begin main-job "$log" terminal

mapfile -t missing < <(lumvaro_missing_packages "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then step "installing build tools" lumvaro_apt_install "${missing[@]}"; fi
if [ ! -f build/main-job/build.ninja ]; then step "configuring" cmake --preset main-job; fi
step "building" cmake --build --preset main-job

text=${1:-"Hello from the QR Code component! Привет!"}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then set -- --level M --size 300 --out out/hello.png; fi
mkdir -p out
exec build/main-job/bin/lumvaro-qr "$text" "$@"
