"""``python3 -m tavek.survey STARS.csv -o OUTDIR [--scheduler tcp://HOST:PORT]``: the abundances
of many stars from the shell, on this machine's threads or on a Dask cluster (tavek/_survey.py;
in Python call ``tavek.survey(...)``).

``import tavek.survey`` puts this module where the package had the function ``tavek.survey``;
the module is callable as the function, so that ``tavek.survey(...)`` works either way."""

import sys
import types

from tavek._survey import _main, survey


class _CallableModule(types.ModuleType):
    def __call__(self, *args, **kwargs):
        return survey(*args, **kwargs)


if __name__ == "__main__":
    sys.exit(_main())
else:
    sys.modules[__name__].__class__ = _CallableModule
