#!/usr/bin/env bash
# Runs a command inside a throw-away Debian root, as root.
#
#   scripts/debian-root.sh [--arch amd64|i386] [--include PKG,PKG...] [--put HOSTPATH:ROOTPATH]...
#                          [--get ROOTPATH:HOSTPATH]... [--release-only] SUITE -- COMMAND [ARGS...]
#   scripts/debian-root.sh [--arch ...] [--include ...] [--release-only] --tarball SUITE
#
#   SUITE      a Debian suite name: bookworm, bullseye, ...
#   --arch     the root's architecture (default amd64). i386 programs run under the qemu-i386
#              that binfmt_misc has registered on this machine (scripts/setup-wine32.sh).
#   --include  packages installed into the root's tarball besides the apt variant's own.
#   --put      copies HOSTPATH (a file or a folder) to ROOTPATH in the root before COMMAND runs;
#              may be repeated.
#   --get      copies ROOTPATH back to HOSTPATH (replacing it) after COMMAND has ended, when
#              COMMAND succeeded and ROOTPATH exists; may be repeated.
#   --tarball  only makes the root's tarball where it is missing and prints its path (a container's
#              image is imported from it, scripts/container.sh).
#   --release-only  the root's apt entries name SUITE alone, without SUITE-updates and
#              SUITE-security (a suite whose security archive the mirror lacks for ARCH).
#
# The root's tarball is made once by `mmdebstrap --variant=apt` (installed when missing) and kept
# in $LUMVARO_ROOT_CACHE (default /var/cache/lumvaro/roots) as SUITE-ARCH-HASH.tar, HASH naming
# the include list (-release added with --release-only); remove the file to make it anew. Its
# apt entries are the machine's own Debian entries (deb822 or one-line) with the suite changed:
# SUITE, SUITE-updates and SUITE-security where the machine has them, written one-line to the
# root's /etc/apt/sources.list.
#
# Each run extracts the tarball into a fresh folder under $TMPDIR and runs COMMAND there through
# chroot, in its own mount and PID namespaces: /proc, a read-only /sys and a small /dev of its
# own (device nodes made there, never the machine's) are mounted for it alone, and every process
# it leaves behind ends with it. The machine's downloaded packages (/var/cache/apt/archives)
# are seen through an overlay, so apt in the root reads them and writes only to the folder.
# The folder is removed afterwards, also on failure or interrupt. A binfmt_misc registration that
# the command adds, removes or replaces (the registrations are kernel-wide) is put back as it
# was. The exit status is COMMAND's; 125 when the root could not be made.
set -euo pipefail

usage() {
  sed -n '4,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}

arch=amd64
include=""
puts=()
gets=()
release_only=0
tarball_only=0
while [ $# -gt 0 ]; do
  case "$1" in
  --arch) arch=${2:?}; shift 2 ;;
  --include) include=${2:?}; shift 2 ;;
  --put) puts+=("${2:?}"); shift 2 ;;
  --get) gets+=("${2:?}"); shift 2 ;;
  --release-only) release_only=1; shift ;;
  --tarball) tarball_only=1; shift ;;
  --) usage ;;
  -*) usage ;;
  *) break ;;
  esac
done
if [ "$tarball_only" -eq 1 ]; then
  [ $# -eq 1 ] || usage
else
  [ $# -ge 3 ] && [ "$2" = -- ] || usage
fi
suite=$1
shift "$(($# > 1 ? 2 : 1))"

fail() {
  echo "debian-root: $*" >&2
  exit 125
}
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
lumvaro_is_root || fail "must run as root"

# The root's entries: the machine's archive entry (the one of its own release) and its security
# entry, for SUITE.
# (scripts/lib.sh parses them; of their options only the keyring is kept.)
root_sources() {
  local codename entries archive
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  entries=$(lumvaro_apt_entries)
  # The record of SUITE, with the suite changed to AS and no option but the keyring.
  entry() { # SUITE AS
    awk -F'\t' -v OFS='\t' -v s="$1" -v as="$2" '$1 == s { $1 = as; $5 = ""; print; exit }' <<<"$entries"
  }
  archive=$(entry "$codename" "$suite")
  [ -n "$archive" ] || fail "no Debian entry for $codename in this machine's apt sources"
  {
    echo "$archive"
    if [ "$release_only" -eq 0 ]; then
      # The release's own entry for its updates, where the machine has them.
      [ -z "$(entry "$codename-updates" x)" ] || entry "$codename" "$suite-updates"
      entry "$codename-security" "$suite-security"
    fi
  } | lumvaro_apt_lines deb
}

cache=${LUMVARO_ROOT_CACHE:-/var/cache/lumvaro/roots}
include_key=$(tr ',' '\n' <<<"$include" | sed '/^$/d' | sort -u | paste -sd, -)
hash=$(printf '%s' "$include_key" | sha256sum | cut -c1-12)
[ "$release_only" -eq 0 ] || hash+=-release
tarball="$cache/$suite-$arch-$hash.tar"

install_tools() { # PACKAGE...
  [ $# -gt 0 ] || return 0
  mkdir -p "$cache"
  lumvaro_apt_install "$@" >"$cache/tools-install.log" 2>&1 ||
    fail "installing $* failed; its output is in $cache/tools-install.log"
}

make_tarball() {
  mkdir -p "$cache"
  exec 9>"$tarball.lock"
  flock 9
  [ -f "$tarball" ] && return
  local tools=()
  command -v mmdebstrap >/dev/null || tools+=(mmdebstrap)
  # mmdebstrap asks arch-test whether a foreign root's programs can run here.
  [ "$arch" = "$(dpkg --print-architecture)" ] || command -v arch-test >/dev/null || tools+=(arch-test)
  install_tools "${tools[@]}"
  local log="$cache/$suite-$arch-$hash.log" partial="$cache/.$suite-$arch-$hash.$$.tar" sources
  sources=$(root_sources) || exit 125
  if ! mmdebstrap --variant=apt --arch="$arch" ${include_key:+--include="$include_key"} \
    "$suite" "$partial" - <<<"$sources" >"$log" 2>&1; then
    rm -f "$partial"
    tail -n 5 "$log" >&2
    fail "making the $suite $arch root failed; mmdebstrap's output is in $log"
  fi
  mv "$partial" "$tarball"
  exec 9>&-
}
[ -f "$tarball" ] || make_tarball
# Not essential from Debian 13 on: a bare root, where this script may run too, lacks it.
command -v mount >/dev/null || install_tools mount
if [ "$tarball_only" -eq 1 ]; then
  echo "$tarball"
  exit 0
fi

# Registrations of binfmt_misc, name and state, to put back after the run.
binfmt=$lumvaro_binfmt
binfmt_saved=$(mktemp -d)
save_binfmt() {
  local entry
  [ -f "$binfmt/register" ] || return 0
  for entry in "$binfmt"/*; do
    case "${entry##*/}" in register | status) continue ;; esac
    cp "$entry" "$binfmt_saved/${entry##*/}"
  done
}
restore_binfmt() {
  local entry name
  [ -f "$binfmt/register" ] || return 0
  for entry in "$binfmt"/*; do
    name=${entry##*/}
    case "$name" in register | status) continue ;; esac
    if [ ! -f "$binfmt_saved/$name" ]; then
      echo -1 >"$entry"
    elif ! cmp -s "$entry" "$binfmt_saved/$name"; then
      # Only its state changed, or it was replaced: registered again as it was.
      if [ "$(sed 1d "$entry")" = "$(sed 1d "$binfmt_saved/$name")" ]; then
        head -n1 "$binfmt_saved/$name" | grep -qx enabled && echo 1 >"$entry" || echo 0 >"$entry"
        continue
      fi
      echo -1 >"$entry"
    fi
  done
  for entry in "$binfmt_saved"/*; do
    [ -f "$entry" ] || continue
    name=${entry##*/}
    [ -f "$binfmt/$name" ] || register_binfmt "$name" "$entry"
  done
}
register_binfmt() { # NAME SAVED-STATUS-FILE
  local field=() key
  for key in offset magic mask interpreter flags:; do
    field+=("$(sed -n "s/^$key //p" "$2")")
  done
  [ -n "${field[1]}" ] || return 0 # extension entries are not put back
  lumvaro_binfmt_register "$1" "${field[@]}"
  head -n1 "$2" | grep -qx enabled || echo 0 >"$binfmt/$1"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/debian-root.XXXXXX")
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  restore_binfmt || echo "debian-root: the binfmt_misc registrations could not all be put back" >&2
  rm -rf "$binfmt_saved"
  # Nothing is mounted under the folder in this namespace; refuse to remove it if something is.
  if findmnt -rno TARGET | grep -q "^$scratch"; then
    echo "debian-root: something is mounted under $scratch; left in place" >&2
  else
    rm -rf --one-file-system "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
save_binfmt

root="$scratch/root"
mkdir "$root" "$scratch/apt-upper" "$scratch/apt-work"
tar -xf "$tarball" -C "$root" --exclude='./dev/*' || fail "extracting $tarball failed"
# The root's links point into the root, not into this machine: a path that one would lead out of
# is refused, and the root's resolv.conf is replaced, never written through.
rm -f "$root/etc/resolv.conf"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# A path in the root, refused where it would lead out of it (through one of the root's links).
in_root() { # OPTION ARGUMENT ROOTPATH
  case "$(realpath -m -- "$root/$3")" in
  "$root"/*) ;;
  *) fail "$1 $2: $3 leads out of the root" ;;
  esac
}
for get in "${gets[@]}"; do
  [ "${get#*:}" != "$get" ] || fail "--get $get: ROOTPATH:HOSTPATH"
done
for put in "${puts[@]}"; do
  from=${put%%:*}
  to=${put#*:}
  [ -e "$from" ] && [ "$to" != "$put" ] || fail "--put $put: HOSTPATH:ROOTPATH with an existing HOSTPATH"
  in_root --put "$put" "$to"
  mkdir -p "$root/$(dirname "$to")"
  cp -a "$from" "$root/$to"
done

# Runs inside the new namespaces: mounts for the root alone, then COMMAND as PID 1's only child.
inside='
set -eu
root=$1 scratch=$2
shift 2
# The root a mount point of its own: a command in it may make mount namespaces of its own in turn
# (a root in the root), which needs its / to be one.
mount --bind "$root" "$root"
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
# As on a booted machine, where systemd mounts it.
if [ -f /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc "$root/proc/sys/fs/binfmt_misc"
fi
mount -t tmpfs -o mode=755,nosuid,size=16m lumvaro-dev "$root/dev"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<EOF
$node
EOF
  mknod -m 666 "$root/dev/$name" c "$major" "$minor"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
if [ -d /var/cache/apt/archives ]; then
  mount -t overlay overlay \
    -o "lowerdir=/var/cache/apt/archives,upperdir=$scratch/apt-upper,workdir=$scratch/apt-work" \
    "$root/var/cache/apt/archives"
fi
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
'
set +e
unshare --mount --propagation private --pid --fork --kill-child -- \
  /bin/sh -c "$inside" sh "$root" "$scratch" "$@"
status=$?
set -e
if [ "$status" -eq 0 ]; then
  for get in "${gets[@]}"; do
    from=${get%%:*}
    to=${get#*:}
    in_root --get "$get" "$from"
    [ -e "$root/$from" ] || continue
    rm -rf -- "$to"
    mkdir -p "$(dirname "$to")"
    cp -a -- "$root/$from" "$to"
  done
fi
exit "$status"
