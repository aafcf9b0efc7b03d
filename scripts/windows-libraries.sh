#!/usr/bin/env bash
# Cross-compiles libsodium and brotli for the Windows build from Debian's own source
# packages, the same versions as the Linux build's libraries, into a folder of the build:
#   windows-libraries.sh <folder>   ->  <folder>/<package>-<version>/{include,lib}
# A package already built at that version is kept.
set -euo pipefail
out=$(realpath -m "$1")
host=x86_64-w64-mingw32
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-3}
mkdir -p "$out"

# The source package and version behind the Linux build's library.
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"; }

# Downloads and unpacks (Debian's patches applied) one source package; prints its folder.
unpack() {
  local package=$1 version=$2 work=$out/sources/$1-$2
  if [ ! -f "$work/.unpacked" ]; then
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get source --only-source -qq "$package=$version" >&2)
    touch "$work/.unpacked"
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1
}

# build <Linux library's package> <steps>: runs steps <source> <prefix> on the source
# package behind the Linux build's library, once per version.
build() {
  local package version
  read -r package version < <(source_of "$1")
  local prefix=$out/$package-$version
  [ -f "$prefix/.built" ] && return
  local src
  src=$(unpack "$package" "$version")
  rm -rf "$prefix" "$src/build-$host"
  "$2" "$src" "$prefix"
  touch "$prefix/.built"
}

sodium_steps() {
  (cd "$1" && [ -x configure ] || autoreconf -fi >/dev/null 2>&1)
  mkdir -p "$1/build-$host"
  (cd "$1/build-$host" &&
    CC=$host-gcc-posix ../configure --host=$host --prefix="$2" --disable-shared --enable-static \
      --disable-dependency-tracking >/dev/null &&
    make -s -j"$jobs" >/dev/null && make -s install >/dev/null)
}

brotli_steps() {
  cmake -S "$1" -B "$1/build-$host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$2" \
    -DBROTLI_DISABLE_TESTS=ON >/dev/null
  cmake --build "$1/build-$host" -j "$jobs" >/dev/null
  cmake --install "$1/build-$host" >/dev/null
}

build libsodium-dev sodium_steps
build libbrotli-dev brotli_steps

# Where CMake finds them.
{
  echo "set(MORVALE_SODIUM_PREFIX \"$out/$(source_of libsodium-dev | tr ' ' -)\")"
  echo "set(MORVALE_BROTLI_PREFIX \"$out/$(source_of libbrotli-dev | tr ' ' -)\")"
} >"$out/prefixes.cmake"
