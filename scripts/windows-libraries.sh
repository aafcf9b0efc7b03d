#!/usr/bin/env bash
# Cross-compiles libsodium, brotli and OpenSSL for the Windows build from Debian's own source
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
    (cd "$work" && apt-get source --only-source -qq "$package=$version" >&2) || { rm -rf "$work"; return 1; }
    touch "$work/.unpacked"
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -1
}

# The versions of a source package that the archive lists, newest first.
listed_sources() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | {
      mapfile -t all
      # dpkg's order, not sort's, decides which is newer.
      for ((i = 0; i < ${#all[@]}; i++)); do
        for ((j = i + 1; j < ${#all[@]}; j++)); do
          if dpkg --compare-versions "${all[j]}" gt "${all[i]}"; then t=${all[i]}; all[i]=${all[j]}; all[j]=$t; fi
        done
      done
      printf '%s\n' "${all[@]}"
    }
}

# build <Linux library's package> <steps> [any]: runs steps <source> <prefix> on the
# source package behind the Linux build's library, once per version; with "any", on the
# newest source of that package the archive still serves when the installed version's
# is gone. Either way <folder>/<source package>.prefix names the build in use, written
# anew each time so that a copied folder names its own.
build() {
  local package version
  read -r package version < <(source_of "$1")
  local versions=("$version")
  [ "${3:-}" = any ] && mapfile -t -O 1 versions < <(listed_sources "$package")
  local src="" v
  for v in "${versions[@]}"; do
    if [ -f "$out/$package-$v/.built" ]; then echo "$out/$package-$v" >"$out/$package.prefix" && return; fi
  done
  for v in "${versions[@]}"; do
    if src=$(unpack "$package" "$v"); then version=$v && break; fi
  done
  [ -n "$src" ] || { echo "no source of $package could be fetched" >&2; return 1; }
  local prefix=$out/$package-$version
  rm -rf "$prefix" "$src/build-$host"
  "$2" "$src" "$prefix"
  echo "$prefix" >"$out/$package.prefix"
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

# Only the two libraries, for the tests' TLS loopback server.
openssl_steps() {
  (cd "$1" && ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$2" --libdir=lib \
      no-shared no-module no-asm no-tests >/dev/null &&
    make -s -j"$jobs" build_libs >/dev/null 2>&1 && make -s install_dev >/dev/null)
}

build libsodium-dev sodium_steps
build libbrotli-dev brotli_steps
# Serves only the tests' loopback server, so its exact version does not matter.
build libssl-dev openssl_steps any

# Where CMake finds them.
{
  echo "set(MORVALE_SODIUM_PREFIX \"$(cat "$out/libsodium.prefix")\")"
  echo "set(MORVALE_BROTLI_PREFIX \"$(cat "$out/brotli.prefix")\")"
  echo "set(MORVALE_OPENSSL_PREFIX \"$(cat "$out/openssl.prefix")\")"
} >"$out/prefixes.cmake"
