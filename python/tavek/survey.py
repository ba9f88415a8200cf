"""``python3 -m tavek.survey STARS.csv -o OUTDIR [--scheduler tcp://HOST:PORT]``: the abundances
of many stars from the shell, on this machine's threads or on a Dask cluster (tavek/_survey.py;
in Python call ``tavek.survey(...)``)."""

import sys

from tavek._survey import _main

if __name__ == "__main__":
    sys.exit(_main())
