#!/usr/bin/env bash
# Reads the resources of a built executable back with icoutils' wrestool, outside Windows.
# usage: resources_test.sh EXE ICO
set -euo pipefail
exe=$1 ico=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The icon group comes back as the very file it was made from, six PNG images (wrestool
# pads what it writes with zero bytes).
wrestool -x -t14 -n1 "$exe" >"$tmp/icon.ico"
cmp -n "$(stat -c %s "$ico")" "$tmp/icon.ico" "$ico"
listing=$(icotool -l "$tmp/icon.ico")
echo "$listing"
[ "$(echo "$listing" | awk '{print $3,$4,$5}' | tr '\n' ' ')" = \
  "--width=32 --height=32 --bit-depth=32 --width=16 --height=16 --bit-depth=32 --width=24 --height=24 --bit-depth=32 --width=48 --height=48 --bit-depth=32 --width=64 --height=64 --bit-depth=32 --width=256 --height=256 --bit-depth=32 " ]
for id in $(wrestool -l -t3 "$exe" | sed -n 's/.*--name=\([0-9]*\).*/\1/p'); do
  [ "$(wrestool -x --raw -t3 -n"$id" "$exe" | head -c 8 | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]
done
[ "$(wrestool -l -t3 "$exe" | wc -l)" -eq 6 ]

# Every resource is language neutral.
[ "$(wrestool -l "$exe" | grep -vc -- '--language=0 ')" -eq 0 ]

# Version strings are UTF-16 with ASCII content: without the zero bytes, key and value meet.
version=$(wrestool -x --raw -t16 "$exe" | tr -d '\000')
for pair in 000004b0 FileDescriptionmorvale FileVersion1.0.0 ProductNamemorvale ProductVersion1.0.0 Translation; do
  grep -aq "$pair" <<<"$version" || { echo "version resource lacks $pair"; exit 1; }
done

manifest=$(wrestool -x --raw -t24 -n1 "$exe")
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest"
echo "resources ok"
