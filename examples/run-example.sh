#!/bin/sh
# Runs the program on the example input (dwarf 6000 K model, microturbulence 2.0 km/s,
# 5100-5999 A, solar abundances, a few dozen well-known lines) in a scratch directory,
# then shows the output file. The console and the files are in code page 932; iconv
# shows them as UTF-8.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-"$here/../build/tavek"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/GF" "$here/ENHTAV.DAT" "$work/"
status=0
(cd "$work" && "$program" < "$here/answers.txt") | iconv -f CP932 -t UTF-8 || status=$?
echo
echo "=================== TAVEK.OUT ==================="
iconv -f CP932 -t UTF-8 "$work/TAVEK.OUT" | tr -d '\r'
exit $status
