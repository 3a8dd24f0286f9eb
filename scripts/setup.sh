#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian machine (12 or 13; packages by their
# names in the release, clang its default one). Safe to run again.
# With --check it changes nothing and exits 0 only when all of it is already in place; with
# --sources it only unpacks the third-party source packages into .deps/ (scripts/release.sh, in
# its Debian 12 root).
# Quiet: one line per step with its time; the tools' output goes to build/setup.log, whose last
# lines are printed when a step fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib.sh
source "$here/scripts/lib.sh"
# shellcheck source=steps.sh
source "$here/scripts/steps.sh"
steps_begin setup "$here/build/setup.log"

packages=(
  build-essential cmake ninja-build g++ g++-multilib clang libclang-rt-dev clang-format
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 qemu-user
  libgtest-dev googletest libbenchmark-dev
  liblodepng-dev libdeflate-dev libqrencode-dev libpng-dev pkg-config
  zbar-tools libzbar-dev libzxing-dev zxing-cpp-tools python3-segno
  locales valgrind dpkg-dev
)

mapfile -t missing < <(lumvaro_missing_packages "${packages[@]}")

# Every locale the message-language tests use (tests/addin/GenerateQRCodeTests.cpp): a missing
# one fails them.
test_locales=(ru_RU ru_UA ru_MD en_US en_GB de_DE uk_UA)
missing_locales=()
for name in "${test_locales[@]}"; do
  locale -a 2>/dev/null | grep -qix "$name\.utf-\?8" || missing_locales+=("$name")
done

if [ "${1:-}" = --check ]; then
  [ ${#missing[@]} -eq 0 ] || exit 1
  [ ${#missing_locales[@]} -eq 0 ] || exit 1
  ls -d "$here"/.deps/libdeflate-*/ "$here"/.deps/lodepng-*/ >/dev/null 2>&1 || exit 1
  [ -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ] || exit 1
  exec "$here/scripts/setup-wine32.sh" check
fi

mkdir -p "$here/build"
: >"$here/build/setup.log"

# The machine's Debian entries as deb-src twins, in the layout the machine uses (scripts/lib.sh).
add_source_entries() {
  local debian
  debian=$(lumvaro_apt_debian_file)
  [ ! -f "$(lumvaro_apt_file debian-src)" ] || return 0
  # A bare root's one-line entries may carry their deb-src twins already.
  if [ "$debian" = /etc/apt/sources.list ] && grep -qs '^deb-src ' "$debian"; then return 0; fi
  lumvaro_apt_entries "$debian" | lumvaro_apt_write deb-src debian-src
  sources_added=1
}

install_packages() {
  local sources_added=0
  add_source_entries
  if [ ${#missing[@]} -gt 0 ]; then
    lumvaro_apt_install "${missing[@]}"
  elif [ "$sources_added" -eq 1 ]; then
    lumvaro_as_root apt-get update -q
  fi
}

make_locales() {
  # glibc has no Russian of Moldova: ru_MD is made from ru_RU's definitions, where locale-gen
  # looks for a machine's own locale sources.
  if [ ! -f /usr/local/share/i18n/locales/ru_MD ]; then
    lumvaro_as_root mkdir -p /usr/local/share/i18n/locales
    for category in IDENTIFICATION CTYPE COLLATE TIME NUMERIC MONETARY MESSAGES PAPER NAME \
      ADDRESS TELEPHONE MEASUREMENT; do
      printf 'LC_%s\ncopy "ru_RU"\nEND LC_%s\n\n' "$category" "$category"
    done | lumvaro_as_root tee /usr/local/share/i18n/locales/ru_MD >/dev/null
  fi
  for name in "${missing_locales[@]}"; do
    lumvaro_as_root sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | lumvaro_as_root tee -a /etc/locale.gen >/dev/null
  done
  lumvaro_as_root locale-gen
}

# Sources that cross builds compile themselves, unpacked outside version control.
unpack_sources() {
  local deps="$here/.deps" pkg
  mkdir -p "$deps"
  cd "$deps"
  for pkg in libdeflate lodepng; do
    ls -d "$deps/$pkg"-*/ >/dev/null 2>&1 && continue
    if apt-get source -q --download-only "$pkg"; then
      dpkg-source -x --skip-patches "$pkg"_*.dsc || dpkg-source -x "$pkg"_*.dsc
    else
      # The build compiles the upstream sources only, its patches skipped: a mirror that lacks
      # the package's description or Debian changes (seen with trixie's libdeflate) still
      # gives the upstream tarball, unpacked where dpkg-source would put it.
      echo "setup: $pkg's source package is incomplete on the mirror; its upstream tarball alone"
      rm -f "$pkg"_*
      apt-get source -q --download-only --tar-only "$pkg"
      local tarball version
      tarball=$(ls "$pkg"_*.orig.tar.*)
      version=${tarball#"${pkg}_"}
      version=${version%.orig.tar.*}
      mkdir "$pkg-$version"
      tar -xf "$tarball" -C "$pkg-$version" --strip-components=1
    fi
  done
}

make_prefixes() {
  # A wine prefix made once, so the first test does not pay for it.
  # Named loader: with wine32 installed, the `wine` wrapper would pick the 32-bit one.
  local prefix=${WINEPREFIX:-$HOME/.wine}
  if [ ! -f "$prefix/system.reg" ]; then
    WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot -i || true
    lumvaro_wineserver_wait || true
    [ -f "$prefix/system.reg" ] || { echo "the wine prefix $prefix was not made" >&2; return 1; }
  fi
  "$here/scripts/setup-wine32.sh" prefix
}

fetch_sources() {
  local sources_added=0
  add_source_entries
  [ "$sources_added" -eq 0 ] || lumvaro_as_root apt-get update -q
  unpack_sources
}
if [ "${1:-}" = --sources ]; then
  step "source packages" fetch_sources
  exit 0
fi

step "packages (${#missing[@]} to install)" install_packages
step "source packages" unpack_sources
if [ ${#missing_locales[@]} -gt 0 ]; then
  step "locales (${#missing_locales[@]} to make)" make_locales
fi
# The i386 Windows run environment (wine32 on qemu-i386) and its prefix.
step "i386 environment" "$here/scripts/setup-wine32.sh" environment
step "wine prefixes" make_prefixes
echo "setup: done in $(steps_elapsed) s" >&2
