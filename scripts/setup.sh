#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine. Safe to run again.
# With --check it changes nothing and exits 0 only when all of it is already in place.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

packages=(
  build-essential cmake ninja-build g++ g++-multilib clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-format
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64 qemu-user
  libgtest-dev googletest libbenchmark-dev
  liblodepng-dev libdeflate-dev libqrencode-dev libpng-dev pkg-config
  zbar-tools libzbar-dev libzxing-dev zxing-cpp-tools python3-segno
  locales valgrind dpkg-dev
)

# One query for all of them: the check that the test command runs first stays quick.
installed=$( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) | awk '/install ok installed$/ { print $1 }')
missing=()
for p in "${packages[@]}"; do
  grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done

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

# Source packages are fetched through a deb-src twin of the machine's own Debian entry.
src_list=/etc/apt/sources.list.d/debian-src.sources
need_update=0
if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
  need_update=1
fi
if [ ! -f "$src_list" ] && [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
  grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ "$need_update" -eq 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ${#missing_locales[@]} -gt 0 ]; then
  # glibc has no Russian of Moldova: ru_MD is made from ru_RU's definitions, where locale-gen
  # looks for a machine's own locale sources.
  if [ ! -f /usr/local/share/i18n/locales/ru_MD ]; then
    $SUDO mkdir -p /usr/local/share/i18n/locales
    for category in IDENTIFICATION CTYPE COLLATE TIME NUMERIC MONETARY MESSAGES PAPER NAME \
      ADDRESS TELEPHONE MEASUREMENT; do
      printf 'LC_%s\ncopy "ru_RU"\nEND LC_%s\n\n' "$category" "$category"
    done | $SUDO tee /usr/local/share/i18n/locales/ru_MD >/dev/null
  fi
  for name in "${missing_locales[@]}"; do
    $SUDO sed -i "s/^# *\($name.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$name.UTF-8 UTF-8" /etc/locale.gen || echo "$name.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi

# Sources that cross builds compile themselves, unpacked outside version control.
deps="$here/.deps"
mkdir -p "$deps"
for pkg in libdeflate lodepng; do
  if ! ls -d "$deps/$pkg"-*/ >/dev/null 2>&1; then
    (cd "$deps" && apt-get source -qq --download-only "$pkg" >/dev/null && dpkg-source -x --skip-patches "$pkg"_*.dsc >/dev/null 2>&1 || dpkg-source -x "$pkg"_*.dsc >/dev/null)
  fi
done

# A wine prefix made once, so the first test does not pay for it.
# Named loader: with wine32 installed, the `wine` wrapper would pick the 32-bit one.
if [ -x /usr/lib/wine/wine64 ] && [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  WINEDEBUG=-all WINELOADER=/usr/lib/wine/wine64 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
# The i386 Windows run environment (wine32 on qemu-i386) and its prefix.
"$here/scripts/setup-wine32.sh"
echo "setup: done"
