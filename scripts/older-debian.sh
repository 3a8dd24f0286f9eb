#!/usr/bin/env bash
# Proves that the Linux release modules load and work on an older system than the one they are
# built on: Debian 11, with glibc 2.31 and GCC 10's libstdc++. In a Debian 11 root
# (scripts/debian-root.sh, made once and then cached), a host made of the host simulator's and
# lumvaro-qr's sources is compiled with Debian 11's own g++, for x86-64 and, through its multilib,
# for i386, which runs under qemu-i386 on Debian 11's i386 C library and C++ runtime. Each host
# loads its module as the platform does (exports, then interface slots by number) and makes a few
# calls: a PNG at each level with its file copy, byte for byte the PNGs that the x86-64 module
# gives on this machine, and refused calls with their messages in English and in Russian.
# Builds the release modules first (scripts/release.sh --modules, as they ship).
set -euo pipefail

text="Lumvaro on Debian 11 — проверка"
levels=(L M Q H)

# The host's sources, compiled the same way here and in the root. COMPILER... OUTPUT
build_host() {
  local output=${*: -1}
  "${@:1:$#-1}" -std=c++20 -O1 -Ihostsim -Igenerated -Ilodepng \
    '-DLUMVARO_MODULE_FILE="libLumvaro.so"' hostsim/*.cpp lodepng/lodepng.cpp -ldl -o "$output"
}

# One PNG at each level, written by the component to OUT/LEVEL.png and read back by the host;
# the Q and H files exist before the call, so that the component replaces them.
make_pngs() { # HOST MODULE OUT
  local level
  mkdir -p "$3"
  echo previous >"$3/Q.png"
  echo previous >"$3/H.png"
  for level in "${levels[@]}"; do
    "$1" --module "$2" -l "$level" -s 240 -o "$3/$level.png" -- "$text" >/dev/null ||
      { echo "older-debian: $1 made no $level PNG with $2" >&2; return 1; }
  done
}

# A call the component refuses: exit status 1, its message's first line, and no file copy.
expect_refusal() { # HOST MODULE LANGUAGE MESSAGE OPTION VALUE
  local status=0 copy
  copy=$(mktemp -u /tmp/refused.XXXXXX.png)
  "$1" --module "$2" --lang "$3" "$5" "$6" -o "$copy" -- "$text" >/dev/null 2>/tmp/refusal ||
    status=$?
  if [ "$status" -ne 1 ] || ! grep -qxF "error: $4" /tmp/refusal || [ -e "$copy" ]; then
    echo "older-debian: $1 $5 $6 in $3 gave status $status and, not 'error: $4':" >&2
    cat /tmp/refusal >&2
    return 1
  fi
}

inside() {
  cd /work
  localedef -i en_US -f UTF-8 en_US.UTF-8
  localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
  build_host g++ lumvaro-qr64
  build_host g++ -m32 lumvaro-qr32
  local bits level
  for bits in 64 32; do
    local host=./lumvaro-qr$bits module=./libLumvaro$bits.so
    make_pngs "$host" "$module" "out$bits"
    for level in "${levels[@]}"; do
      cmp "out$bits/$level.png" "reference/$level.png" ||
        { echo "older-debian: libLumvaro$bits.so's $level PNG differs from this machine's" >&2; return 1; }
    done
    expect_refusal "$host" "$module" en "Wrong correction level!" -l 7
    expect_refusal "$host" "$module" ru "неверно задан уровень коррекции!" -l 7
    expect_refusal "$host" "$module" en "Image size must be more than 0" -s 0
    expect_refusal "$host" "$module" ru "Размер изображения должен быть больше нуля" -s 0
  done
  echo "Debian 11 ($(ldd --version | head -n1 | sed 's/.* //') glibc, $(g++ -dumpfullversion) g++):" \
    "libLumvaro64.so and libLumvaro32.so loaded, ${#levels[@]} levels and 4 refusals each"
}

if [ "${1:-}" = --inside ]; then
  inside
  exit
fi

cd "$(dirname "$0")/.."
work=$(mktemp -d /tmp/lumvaro-older-debian.XXXXXX)
trap 'rm -rf "$work"' EXIT
if ! ./scripts/release.sh --modules release-linux-x64 release-linux-x86 >"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  exit 1
fi

# What the root gets: the host's sources, the modules and this machine's PNGs.
put="$work/put"
mkdir -p "$put/lodepng"
cp -r hostsim "$put/"
cp -r build/release-linux-x64/generated "$put/"
cp .deps/lodepng-*/lodepng.cpp .deps/lodepng-*/lodepng.h "$put/lodepng/"
cp build/release-linux-x64/bin/libLumvaro64.so build/release-linux-x86/bin/libLumvaro32.so "$put/"
cp scripts/older-debian.sh "$put/"
(cd "$put" && build_host g++ "$work/lumvaro-qr" && make_pngs "$work/lumvaro-qr" ./libLumvaro64.so reference)

./scripts/debian-root.sh --include g++-multilib,locales --put "$put:/work" bullseye -- \
  bash /work/older-debian.sh --inside
