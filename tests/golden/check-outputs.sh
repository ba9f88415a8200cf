#!/bin/sh
# Whole-run regression: the README example's TAVEK.OUT byte for byte, and, when
# the shared line library is present, the MD5 sums of the full 3400-10000 A
# windows of four models at 2.0 km/s. A deliberate change of the physics updates
# these in the same commit, with the reason in its message.
#
# usage: check-outputs.sh TAVEK_EXE SOURCE_DIR SHARED_DATA_DIR
set -eu
exe=$1; src=$2; data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/example"
cp -r "$src/examples/GF" "$src/examples/ENHTAV.DAT" "$work/example/"
(cd "$work/example" && "$exe" < "$src/examples/answers.txt" > /dev/null)
cmp "$work/example/TAVEK.OUT" "$src/tests/golden/example-TAVEK.OUT"
echo "README example: TAVEK.OUT identical"

if [ ! -f "$data/GF/GF.50" ]; then
  echo "SKIPPED full windows: no line library in $data (set TAVEK_SHARED_DATA_DIR)"
  exit 0
fi
status=0
# class, menu choice of the temperature, expected MD5 of TAVEK.OUT
while read -r class teff sum name; do
  dir="$work/$class-$teff"
  mkdir "$dir"
  ln -s "$data/GF" "$dir/GF"
  cp "$src/examples/ENHTAV.DAT" "$dir/"
  printf '2.0\n%s\n%s\n3400.5\n10000.\n' "$class" "$teff" | (cd "$dir" && "$exe" > /dev/null)
  got=$(md5sum < "$dir/TAVEK.OUT" | cut -d' ' -f1)
  if [ "$got" = "$sum" ]; then
    echo "full window, $name: identical"
  else
    echo "full window, $name: MD5 $got, expected $sum"
    status=1
  fi
done <<'TABLE'
1 8 7455ee9415ba2279278333b8abdbb80b dwarf-6000
2 8 90b2ea7cc91a4e7c6232fad2a132c27d giant-6000
1 2 9615a408823bc68fb22faacaa9439b98 dwarf-20000
2 2 fabff1be70017db0fb6295e0ee511714 giant-20000
TABLE
exit $status
