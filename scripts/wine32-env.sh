#!/usr/bin/env bash
# The i386 Windows run environment: wine's 32-bit loader, run natively where the kernel runs i386
# code, and otherwise on qemu-i386, which the kernel starts for every i386 ELF program through
# binfmt_misc. All from Debian's packages: wine32 (i386) and, where needed, qemu-user 10 (the
# release's own or its backports'), which scripts/setup-wine32.sh installs and registers, and
# which make the prefix.
#
#   scripts/wine32-env.sh start    starts the prefix's wineserver, kept up until stop
#   scripts/wine32-env.sh stop     ends it and every program in the prefix
#   source scripts/wine32-env.sh   only sets the environment
#
# The prefix (build/wine32) is a 64-bit one with its 32-bit half: wine's services, its desktop
# process and its device drivers then run natively, and only the i386 test programs run under
# qemu. A WINEARCH=win32 prefix runs all of them under qemu too: measured side by side, it took
# 29 s to make and 7-8 s a start, this one 20 s and 2-3 s. The prefix is made once and reused.
wine32_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Without it wine stops at once: "failed to map the shared user data".
export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xf7000000}
export WINEPREFIX="$wine32_root/build/wine32"
export WINEARCH=win64
export WINELOADER=/usr/lib/wine/wine
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET, no Gecko, no menu entries; no desktop windows to draw.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export DISPLAY=

# shellcheck source=lib.sh
source "$wine32_root/scripts/lib.sh"

# One wineserver for a whole test run, kept up between programs (scripts/wine32-run.sh also
# starts one that lingers for ten minutes when none is up).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
  start) lumvaro_wineserver_start >/dev/null 2>&1 || true ;;
  stop) lumvaro_wineserver_stop ;;
  *)
    echo "usage: scripts/wine32-env.sh start|stop" >&2
    exit 2
    ;;
  esac
fi
