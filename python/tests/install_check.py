"""The package installed as a user installs it, imported from another folder, computes the same
width as the package of the build tree.

    install_check.py pip SOURCE_DIR BUILD_PYTHON_DIR
        a copy of the source tree installed with pip into a new virtual environment that sees
        the system's packages (numpy): `python3 -m venv --system-site-packages`, then
        `pip install --no-build-isolation --no-index` (no network); it compiles the module.
    install_check.py cmake BUILD_DIR BUILD_PYTHON_DIR PACKAGE_DIR
        `cmake --install BUILD_DIR --prefix TEMP`, the package found in TEMP/PACKAGE_DIR.

Runs under the interpreter the module is built for. Exit status 77 (skipped) when that
interpreter has no venv, pip, setuptools or wheel (Debian: python3-venv python3-setuptools
python3-wheel).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
# One width, and where the package was imported from.
WIDTH = ("import tavek; print(tavek.__file__); "
         "print(repr(float(tavek.line_profile('dwarf-6000', 2.0, 'Fe 1 5250.21 0.12 -4.94').ew)))")


def run(command, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, stdin=subprocess.DEVNULL, **kwargs)
    if done.returncode != 0:
        sys.exit(f"failed ({done.returncode}): {' '.join(map(str, command))}\n{done.stdout}\n{done.stderr}")
    return done.stdout


def width(python, cwd, pythonpath=None):
    """(file of tavek/__init__.py, the width) as `python` run in `cwd` imports the package."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    if pythonpath:
        env["PYTHONPATH"] = str(pythonpath)
    file, value = run([python, "-c", WIDTH], cwd=cwd, env=env).split()
    return pathlib.Path(file), value


def pip_install(source, work):
    """A venv in `work` with the package pip-installed from a copy of `source`: its python."""
    missing = [m for m in ("venv", "ensurepip", "setuptools", "wheel") if
               subprocess.run([sys.executable, "-c", f"import {m}"], capture_output=True).returncode != 0]
    if missing:
        print(f"skipped: {sys.executable} lacks {', '.join(missing)} (Debian: python3-venv python3-setuptools "
              "python3-wheel)")
        sys.exit(SKIPPED)
    copy = work / "source"
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("build*", ".git", "*.egg-info", "__pycache__"))
    venv = work / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    env = dict(os.environ)
    if shutil.which("ccache") and "CMAKE_CXX_COMPILER_LAUNCHER" not in env:
        # The same compilations as the last run of this test (in another temporary folder) hit the cache.
        env.update(CMAKE_CXX_COMPILER_LAUNCHER="ccache", CCACHE_BASEDIR=str(copy), CCACHE_NOHASHDIR="true")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    start = time.monotonic()
    run([venv / "bin" / "python", "-m", "pip", "install", "--no-build-isolation", "--no-index", copy], env=env)
    print(f"pip install: {time.monotonic() - start:.0f} s")
    return venv / "bin" / "python", venv


def cmake_install(build, package_dir, work):
    """`cmake --install` into a prefix in `work`: the folder holding the package."""
    prefix = work / "prefix"
    run(["cmake", "--install", build, "--prefix", prefix])
    return prefix / package_dir


def main():
    mode, where, build_python = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    with tempfile.TemporaryDirectory() as temp:
        work = pathlib.Path(temp)
        elsewhere = work / "elsewhere"
        elsewhere.mkdir()
        if mode == "pip":
            python, installed = pip_install(where, work)
            file, value = width(python, elsewhere)
        else:
            installed = cmake_install(where, sys.argv[4], work)
            file, value = width(sys.executable, elsewhere, pythonpath=installed)
        _, expected = width(sys.executable, elsewhere, pythonpath=build_python)
        if installed not in file.parents:
            sys.exit(f"tavek was imported from {file}, not from the installation in {installed}")
        if value != expected:
            sys.exit(f"the installed package computes W = {value} mÅ, the build tree's {expected} mÅ")
        print(f"{mode}: tavek imported from {file.parent} computes W(Fe I 5250.21) = {value} mÅ, as the build tree")


if __name__ == "__main__":
    main()
