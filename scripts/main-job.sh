#!/usr/bin/env bash
# The main job: builds the Linux module and the host simulator, then has the simulator load the
# module as the platform does and make a QR Code PNG from a text.
# Usage: scripts/main-job.sh [TEXT] [--level L|M|Q|H] [--size PIXELS] [--out FILE] [--lang en|ru]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
cmake --preset linux-x64 >/dev/null
cmake --build --preset linux-x64 --target Lumvaro64 lumvaro-qr >/dev/null
text=${1:-"Hello from the QR Code component! Привет!"}
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then set -- --level M --size 300 --out out/hello.png; fi
mkdir -p out
exec build/linux-x64/bin/lumvaro-qr "$text" "$@"
