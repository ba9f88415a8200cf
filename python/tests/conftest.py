"""Where the tests find the program, the examples and the shared line library."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("TAVEK_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
SHARED_DATA = pathlib.Path(os.environ.get("TAVEK_SHARED_DATA_DIR", SOURCE_DIR.parent / "shared" / "data"))
EXAMPLE_LINES = SOURCE_DIR / "examples" / "GF"


@pytest.fixture(scope="session")
def tavek_cli():
    """Runs the command-line program; returns its standard output (its exit status must be
    `status`, 0 unless told; with `stderr=True` the pair of standard output and error)."""
    executable = os.environ.get("TAVEK_EXECUTABLE")
    if not executable or not os.path.exists(executable):
        pytest.skip("the command-line program is not built (TAVEK_EXECUTABLE)")

    def run(*args, status=0, stderr=False):
        done = subprocess.run([executable, *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        assert done.returncode == status, done.stderr
        return (done.stdout, done.stderr) if stderr else done.stdout

    run.executable = executable

    return run


@pytest.fixture(scope="session")
def library():
    """The full line library (GF band directory) of the shared data."""
    path = SHARED_DATA / "GF"
    if not (path / "GF.50").exists():
        pytest.skip(f"the shared line library is not at {path}")
    return path


def csv_rows(text):
    """The rows of the command line's CSV output as a record array (strings as read)."""
    lines = text.splitlines()
    header = lines[0].split(",")
    rows = [line.split(",") for line in lines[1:]]
    return {name: np.array([r[k] for r in rows]) for k, name in enumerate(header)}
