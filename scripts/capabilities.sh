# shellcheck shell=bash
# What this machine lets the project's scripts do, asked of the machine, never assumed: sourced by
# the set-up, the test command and the release. Each question is answered by trying the thing.
#
#   lumvaro_can_make_roots     mount namespaces can be made (scripts/debian-root.sh needs them;
#                              an unprivileged container has none)
#   lumvaro_can_mount          a file system can be mounted here by this user, as the Windows
#                              full-drive test's fixture does (cmake/WineFileCopyScratch.cmake)
#   lumvaro_i386_runs          an i386 program runs here, natively or through a binfmt_misc
#                              handler (tried with wine's i386 loader, which the set-up installs)
#   lumvaro_i386_handler_least MAJOR   the qemu-i386 handler, where one is registered and its
#                              program can be seen here, is of version MAJOR or newer (true where
#                              none is registered: the kernel runs i386 itself)
#   lumvaro_can_register       a binfmt_misc handler can be registered here
#   lumvaro_place              "a container" or "this machine", for the reasons printed

# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

lumvaro_can_make_roots() {
  lumvaro_as_root unshare --mount --propagation private true >/dev/null 2>&1
}

lumvaro_can_mount() {
  local folder status=0
  folder=$(mktemp -d)
  if mount -t tmpfs -o size=4k lumvaro-mount-probe "$folder" >/dev/null 2>&1; then
    umount "$folder" || status=1
  else
    status=1
  fi
  rmdir "$folder"
  return "$status"
}

lumvaro_i386_runs() {
  # In a shell of its own, which takes the word that the loader was killed, where it is.
  [ -x /usr/lib/wine/wine ] &&
    bash -c 'QEMU_RESERVED_VA=0xf7000000 WINEDEBUG=-all timeout 60 /usr/lib/wine/wine --version
             exit $?' >/dev/null 2>&1
}

lumvaro_i386_handler_least() {
  local entry=$lumvaro_binfmt/qemu-i386 interpreter major
  lumvaro_binfmt_enabled qemu-i386 || return 0
  interpreter=$(sed -n 's/^interpreter //p' "$entry")
  # A handler registered from another root or container, its program out of sight, is taken
  # as it is.
  [ -x "$interpreter" ] || return 0
  major=$("$interpreter" --version 2>/dev/null | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -n1)
  [ -n "$major" ] && [ "$major" -ge "$1" ]
}

lumvaro_can_register() {
  lumvaro_binfmt_mount >/dev/null 2>&1 || return 1
  lumvaro_as_root test -w "$lumvaro_binfmt/register"
}

lumvaro_place() {
  if [ -f /.dockerenv ] || [ -f /run/.containerenv ] ||
    grep -qa 'container=' /proc/1/environ 2>/dev/null; then
    echo "a container"
  else
    echo "this machine"
  fi
}
