"""The example script runs end to end and writes its four figures."""
import os
import subprocess
import sys

from conftest import SOURCE_DIR


def test_example_script_writes_its_figures(tmp_path):
    script = SOURCE_DIR / "examples" / "python" / "abundance_figures.py"
    done = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True, text=True,
                          env={**os.environ, "MPLBACKEND": "Agg"}, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    assert "vturb fitted" in done.stdout
    for name in ("curve_of_growth.png", "abundance_diagnostics.png", "reduced_curve_of_growth.png",
                 "line_profiles.png"):
        assert (tmp_path / name).read_bytes()[:4] == b"\x89PNG", name
