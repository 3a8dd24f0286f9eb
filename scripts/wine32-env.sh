#!/usr/bin/env bash
# The i386 Windows run environment: wine's 32-bit loader on qemu-i386, which the kernel starts for
# every i386 ELF program through binfmt_misc (this machine's kernel cannot run i386 code itself).
# All from Debian's packages: wine32 (i386) and qemu-user 10 (bookworm-backports).
#
#   scripts/wine32-env.sh setup    installs wine32, registers qemu-i386 and makes the prefix; safe
#                                  to run again (scripts/setup.sh runs it)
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

wine32_binfmt=/proc/sys/fs/binfmt_misc
# qemu-user from bookworm-backports (10.0), unpacked beside the system's 7.2, which stays for
# the linux-x86 tests. Under 7.2 wine's i386 threads crash ("wine client error: partial write")
# and every start took 4 to 5 minutes: wine's loader, which has no preloader in Debian, reserves
# the address space above 2 GiB in 64 KiB probes that 7.2 does not map where asked
# (MAP_FIXED_NOREPLACE), and 7.2 answers each one by scanning its page table. Under 10.0 a start
# takes seconds.
wine32_qemu_release=bookworm-backports
wine32_qemu_dir=/var/cache/lumvaro/qemu-user-backports
wine32_qemu="$wine32_qemu_dir/usr/bin/qemu-i386"

wine32_register_qemu() {
  [ -f "$wine32_binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$wine32_binfmt"
  if [ -f "$wine32_binfmt/qemu-i386" ]; then
    if grep -qx "interpreter $wine32_qemu" "$wine32_binfmt/qemu-i386"; then
      echo 1 >"$wine32_binfmt/qemu-i386"
      return
    fi
    echo -1 >"$wine32_binfmt/qemu-i386"
  fi
  # i386 ELF executables and shared objects; F: the kernel opens qemu now, so it is found in
  # every mount namespace and chroot later on.
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$wine32_qemu"':F' \
    >"$wine32_binfmt/register"
}

wine32_setup() {
  set -euo pipefail
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  local update=0
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    # A backports twin of the machine's own Debian entry: same address and keys, suite changed.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      awk 'BEGIN { RS = ""; ORS = "\n" }
           /(^|\n)Suites:[^\n]*bookworm([ \n]|$)/ {
             sub(/(^|\n)Suites:[^\n]*/, "\nSuites: bookworm-backports"); sub(/^\n/, ""); print; exit
           }' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
    else
      grep -m1 -E '^deb [^ ]+ bookworm ' /etc/apt/sources.list |
        sed -E 's/^(deb [^ ]+) bookworm /\1 bookworm-backports /' |
        $sudo tee /etc/apt/sources.list.d/bookworm-backports.list >/dev/null
    fi
    update=1
  fi
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    update=1
  fi
  [ "$update" -eq 0 ] || $sudo apt-get update -qq
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      wine32:i386 wine64
  fi
  if [ ! -x "$wine32_qemu" ]; then
    local download
    download=$(mktemp -d)
    (cd "$download" && apt-get download -qq "qemu-user/$wine32_qemu_release" 2>/dev/null)
    $sudo mkdir -p "$wine32_qemu_dir"
    $sudo dpkg-deb -x "$download"/qemu-user_*.deb "$wine32_qemu_dir"
    rm -rf "$download"
  fi
  if [ -n "$sudo" ]; then
    $sudo bash "$wine32_root/scripts/wine32-env.sh" register
  else
    wine32_register_qemu
  fi
  if [ ! -f "$WINEPREFIX/.lumvaro-ready" ]; then
    local started=$SECONDS
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # The 64-bit loader makes the prefix, the 32-bit half included (its part runs under qemu).
    WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot.exe --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w
    if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
      echo "wine32-env: the prefix $WINEPREFIX was not made" >&2
      return 1
    fi
    touch "$WINEPREFIX/.lumvaro-ready"
    echo "wine32-env: prefix made in $((SECONDS - started)) s"
  fi
}

# One wineserver for a whole test run, kept up between programs (scripts/wine32-run.sh also
# starts one that lingers for ten minutes when none is up).
wine32_start() {
  /usr/lib/wine/wineserver -p >/dev/null 2>&1 || true
}

wine32_stop() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
  setup) wine32_setup ;;
  register) wine32_register_qemu ;;
  start) wine32_start ;;
  stop) wine32_stop ;;
  *)
    echo "usage: scripts/wine32-env.sh setup|start|stop" >&2
    exit 2
    ;;
  esac
fi
