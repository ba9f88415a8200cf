#!/bin/sh
# The command line's results of two builds of the program compared byte for byte (in CI: the
# Linux build against the Windows one under Wine), with the modern physics that the commands
# compute by default: the whole window of the MARCS Sun and of a cool model of the grid, and the
# abundances (microturbulence fitted) and the stellar parameters of the Sun's measured widths
# (Meléndez et al. 2014). Standard output and exit status; the Windows line ends set aside.
#
# usage: compare-builds.sh EXE_A EXE_B SOURCE_DIR SHARED_DATA_DIR
set -eu
a=$1; b=$2; src=$3; data=$4
for f in formats/marcs-sun.mod measured/melendez2014-table1.dat GF/GF.50; do
  if [ ! -f "$data/$f" ]; then
    echo "SKIPPED the builds' comparison: no $f in $data"
    exit 0
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Sun's widths as the program's CSV (atomic numbers in the element column).
python3 - "$src/examples" "$data/measured/melendez2014-table1.dat" > "$work/sun.csv" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from melendez import solar_widths
t = solar_widths(sys.argv[2])
print("wavelength,element,ion,ep,loggf,ew,gamma_waals,waals_kind")
for i in range(len(t["wavelength"])):
    print(",".join(str(t[k][i]) for k in ("wavelength", "atomic_number", "ion", "ep", "log_gf", "measured_ew",
                                          "gamma_waals", "waals_kind")))
PY
status=0
compare() {
  name=$1
  shift
  ra=0; rb=0
  "$a" "$@" > "$work/a.txt" 2> /dev/null || ra=$?
  "$b" "$@" 2> /dev/null | tr -d '\r' > "$work/b.txt" || rb=$?
  if [ "$ra" = "$rb" ] && cmp -s "$work/a.txt" "$work/b.txt"; then
    echo "$name: identical ($(wc -c < "$work/a.txt") bytes, exit status $ra)"
  else
    echo "$name: DIFFERENT (exit status $ra and $rb)"
    diff "$work/a.txt" "$work/b.txt" | head -5
    status=1
  fi
}
marcs="$data/formats/marcs-sun.mod"
compare "MARCS Sun, 3000-25000 A" ew --model-file "$marcs" --vturb 1 --range 3000:25000 --lines "$data/GF" --min-ew 0
compare "grid 4000 K/1.5/-0.5, 3000-25000 A" ew --teff 4000 --logg 1.5 --mh -0.5 --vturb 2 --range 3000:25000 --lines "$data/GF"
compare "Sun's abundances" abund --model-file "$marcs" --measured "$work/sun.csv" --fit-vturb --format json
compare "Sun's parameters" params --measured "$work/sun.csv" --format json
exit $status
