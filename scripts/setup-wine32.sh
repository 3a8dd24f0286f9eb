#!/usr/bin/env bash
# Provisions the i386 Windows run environment that scripts/wine32-env.sh describes: the i386
# architecture, wine32, i386 execution for it, and the prefix in build/wine32. Where i386
# programs already run (natively, or through a qemu-i386 of version 10 or newer that is
# registered already, which reaches roots and containers too), nothing is registered. Otherwise
# a qemu-user of version 10 or newer is registered with binfmt_misc: the release's own where it
# is new enough (Debian 13 and later), on an older release (Debian 12) the one from its
# backports, through a backports twin of the machine's Debian entry, unpacked under
# /var/cache/lumvaro. Where i386 programs cannot run and nothing can be registered (an
# unprivileged container on a kernel without i386 execution), the set-up says so and goes on:
# the win-x86 stage is then left out, and the check agrees.
#
#   scripts/setup-wine32.sh             does what is missing, quietly (one line a step, the
#                                       tools' output in build/setup-wine32.log); safe to run again
#   scripts/setup-wine32.sh environment the packages, qemu-i386 and its registration alone
#   scripts/setup-wine32.sh prefix      the prefix alone (scripts/setup.sh runs these two as its
#                                       steps)
#   scripts/setup-wine32.sh check       exits 0 when everything is in place, changing nothing
#   scripts/setup-wine32.sh register    only the binfmt_misc registration (as root)
set -euo pipefail
# shellcheck source=wine32-env.sh
source "$(dirname "$0")/wine32-env.sh"
# shellcheck source=steps.sh
source "$wine32_root/scripts/steps.sh"
# shellcheck source=capabilities.sh
source "$wine32_root/scripts/capabilities.sh"

# Wine's i386 threads need qemu-user 10 or newer. Under Debian 12's 7.2 they crash ("wine client
# error: partial write") and every start took 4 to 5 minutes: wine's loader, which has no
# preloader in Debian, reserves the address space above 2 GiB in 64 KiB probes that 7.2 does not
# map where asked (MAP_FIXED_NOREPLACE), and 7.2 answers each one by scanning its page table.
# Under 10.0 a start takes seconds. The release's qemu-user is installed by scripts/setup.sh
# (the linux-x86 tests run under it); where it is older, the backports' one is unpacked beside it.
wine32_qemu_least=10
wine32_codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
wine32_backports=$wine32_codename-backports
wine32_qemu_dir=/var/cache/lumvaro/qemu-user-backports
wine32_system_qemu_major() {
  dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | sed 's/^[0-9]*://; s/[^0-9].*//'
}
if [ "$(wine32_system_qemu_major)" -ge "$wine32_qemu_least" ] 2>/dev/null; then
  wine32_qemu=/usr/bin/qemu-i386
  wine32_needs_backports=0
else
  wine32_qemu="$wine32_qemu_dir/usr/bin/qemu-i386"
  wine32_needs_backports=1
fi

wine32_register_qemu() {
  local handler=$lumvaro_binfmt/qemu-i386
  lumvaro_binfmt_mount
  if [ -f "$handler" ]; then
    if grep -qx "interpreter $wine32_qemu" "$handler"; then
      echo 1 >"$handler"
      return
    fi
    echo -1 >"$handler"
  fi
  # i386 ELF executables and shared objects; F: the kernel opens qemu now, so it is found in
  # every mount namespace and chroot later on.
  lumvaro_binfmt_register qemu-i386 "" 7f454c4601010100000000000000000002000300 \
    fffffffffffefe00fffffffffffffffffeffffff "$wine32_qemu" F
}

wine32_has_backports() {
  lumvaro_apt_entries | cut -f1 | grep -qxF -- "$wine32_backports"
}

wine32_environment() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    lumvaro_as_root dpkg --add-architecture i386
  fi
  lumvaro_installed wine32:i386 || lumvaro_apt_install wine32:i386 wine64
  # Nothing registered where i386 programs already run well enough for wine: natively, or
  # through a handler that is there (the machine's, seen from a root or a container too).
  if wine32_i386_usable; then
    wine32_note "i386 programs run here already: no handler registered"
    return
  fi
  if ! lumvaro_can_register; then
    wine32_note "no i386 execution and no binfmt_misc here ($(lumvaro_place)): the win-x86 stage is left out"
    return
  fi
  if [ "$wine32_needs_backports" -eq 1 ] && [ ! -x "$wine32_qemu" ]; then
    wine32_add_backports
    local download
    download=$(mktemp -d)
    (cd "$download" && apt-get download -q "qemu-user/$wine32_backports")
    lumvaro_as_root mkdir -p "$wine32_qemu_dir"
    lumvaro_as_root dpkg-deb -x "$download"/qemu-user_*.deb "$wine32_qemu_dir"
    rm -rf "$download"
  fi
  lumvaro_as_root bash "$wine32_root/scripts/setup-wine32.sh" register
  wine32_note "$wine32_qemu registered with binfmt_misc"
}

wine32_add_backports() {
  wine32_has_backports && return
  # A backports twin of the machine's own Debian entry: same address and keys, suite changed, in
  # the layout the machine keeps (scripts/lib.sh).
  lumvaro_apt_entries "$(lumvaro_apt_debian_file)" |
    awk -F'\t' -v OFS='\t' -v release="$wine32_codename" \
      '$1 == release { $1 = release "-backports"; print; exit }' |
    lumvaro_apt_write deb "$wine32_backports"
  lumvaro_as_root apt-get update -qq
}

# i386 programs run, and the qemu behind them, where it can be seen, runs wine's threads.
wine32_i386_usable() {
  lumvaro_i386_runs && lumvaro_i386_handler_least "$wine32_qemu_least"
}

# The step's outcome, added to its line (scripts/steps.sh).
wine32_note() {
  echo "$1"
  [ -z "${STEPS_NOTE:-}" ] || echo "$1" >"$STEPS_NOTE"
}

wine32_prefix() {
  [ ! -f "$WINEPREFIX/.lumvaro-ready" ] || return 0
  if ! wine32_i386_usable; then
    wine32_note "no wine32 prefix: no i386 execution here"
    return
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # The 64-bit loader makes the prefix, the 32-bit half included (its part runs under qemu).
  WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot.exe --init || true
  lumvaro_wineserver_wait
  if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    echo "wine32-env: the prefix $WINEPREFIX was not made" >&2
    return 1
  fi
  touch "$WINEPREFIX/.lumvaro-ready"
}

# In place: wine32 installed, and either i386 programs run with the prefix made, or they cannot
# run and nothing can be registered here (the set-up has done what it can).
wine32_ready() {
  dpkg --print-foreign-architectures | grep -qx i386 && lumvaro_installed wine32:i386 || return 1
  if wine32_i386_usable; then
    [ -f "$WINEPREFIX/.lumvaro-ready" ]
  else
    ! lumvaro_can_register
  fi
}

# A failing command is named, except in the check, which only answers.
[ "${1:-}" = check ] || steps_begin setup-wine32 "$wine32_root/build/setup-wine32.log"
case "${1:-}" in
"")
  step "i386 environment" wine32_environment
  step "wine32 prefix" wine32_prefix
  ;;
environment) wine32_environment ;;
prefix) wine32_prefix ;;
check) wine32_ready || exit 1 ;;
register) wine32_register_qemu ;;
*)
  echo "usage: scripts/setup-wine32.sh [environment|prefix|check|register]" >&2
  exit 2
  ;;
esac
