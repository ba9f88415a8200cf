"""tavek.survey: on this machine's threads and on a Dask cluster of two workers, the same bytes."""
import os
import pathlib
import signal

import pytest

import tavek
from conftest import SOURCE_DIR

MODELS = ["dwarf-6000", "dwarf-7000", "giant-6000", "giant-7000"]


def make_survey(folder, stars):
    """A description of `stars` stars measured in examples/star.csv, on four models, three
    microturbulences and one fit, and a star whose widths are missing."""
    (folder / "widths").mkdir(parents=True, exist_ok=True)
    (folder / "widths" / "star.csv").write_bytes((SOURCE_DIR / "examples" / "star.csv").read_bytes())
    rows = ["id,widths,model,teff,logg,mh,vturb"]
    for i in range(stars):
        vturb = "fit" if i == 3 else f"{1.0 + 0.25 * (i % 3):g}"
        if i == 5:
            rows.append(f"s{i:03d},widths/star.csv,,5800,4.3,-0.2,{vturb}")
        else:
            rows.append(f"s{i:03d},widths/star.csv,{MODELS[i % 4]},,,,{vturb}")
    rows.append("lost,widths/nowhere.csv,dwarf-6000,,,,1")
    (folder / "stars.csv").write_text("\n".join(rows) + "\n")
    return folder / "stars.csv"


def files(folder):
    return {p.name: p.read_bytes() for p in sorted(pathlib.Path(folder).iterdir())}


@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed", reason="dask.distributed is not importable (Debian: python3-distributed)")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False, dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_threads_give_the_command_lines_files_and_resume(tmp_path, tavek_cli):
    stars = make_survey(tmp_path, 12)
    counts = tavek.survey(stars, tmp_path / "py", workers=2)
    assert counts == {"computed": 12, "reused": 0, "failed": 1}
    tavek_cli("survey", stars, "-o", tmp_path / "cli", "--workers", "1")
    assert files(tmp_path / "py") == files(tmp_path / "cli")
    assert tavek.survey(stars, tmp_path / "py", workers=2) == {"computed": 0, "reused": 12, "failed": 1}
    failures = (tmp_path / "py" / "failures.csv").read_text()
    assert failures.startswith("id,reason\nlost,widths: 'widths/nowhere.csv' does not exist"), failures


@pytest.mark.parametrize("stars", [12, 200])
def test_a_dask_cluster_writes_the_same_bytes(tmp_path, cluster_client, stars):
    description = make_survey(tmp_path, stars)
    local = tavek.survey(description, tmp_path / "threads", workers=2)
    seen = []
    dask = tavek.survey(description, tmp_path / "dask", client=cluster_client, progress=lambda *a: seen.append(a))
    assert local == dask == {"computed": stars, "reused": 0, "failed": 1}
    assert files(tmp_path / "threads") == files(tmp_path / "dask")
    assert seen[-1][:2] == (stars + 1, stars + 1)
    # Resumed: three results removed, three computed again.
    for name in ("s000.csv", "s001.csv", "s007.csv"):
        os.remove(tmp_path / "dask" / name)
    again = tavek.survey(description, tmp_path / "dask", client=cluster_client)
    assert again == {"computed": 3, "reused": stars - 3, "failed": 1}
    assert files(tmp_path / "threads") == files(tmp_path / "dask")


def test_a_bad_description_and_task_are_refused(tmp_path):
    (tmp_path / "stars.csv").write_text("id,widths,colour\n")
    with pytest.raises(ValueError, match=r"stars.csv:1:11: unknown column 'colour'"):
        tavek.survey(tmp_path / "stars.csv", tmp_path / "out")
    with pytest.raises(ValueError, match="not yet"):
        tavek.survey(tmp_path / "stars.csv", tmp_path / "out", task="params")


def test_a_worker_that_dies_leaves_no_star_out(tmp_path):
    """Two worker processes; one is killed at the 20th result: its stars run on the other (or on its
    restarted self), and every star is written once, the same bytes as on threads."""
    distributed = pytest.importorskip("distributed", reason="dask.distributed is not importable (Debian: python3-distributed)")
    description = make_survey(tmp_path, 200)
    tavek.survey(description, tmp_path / "threads", workers=2)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        victim = sorted(client.scheduler_info()["workers"])[0]
        pid = client.run(os.getpid, workers=[victim])[victim]
        killed = []

        def kill_one(done, total, seconds):
            if done >= 20 and not killed:
                killed.append(victim)
                os.kill(pid, signal.SIGKILL)  # the worker process this test's cluster started

        counts = tavek.survey(description, tmp_path / "dask", client=client, progress=kill_one)
        assert killed
        assert victim not in client.scheduler_info()["workers"], "the worker did not exit"
    assert counts == {"computed": 200, "reused": 0, "failed": 1}
    assert files(tmp_path / "threads") == files(tmp_path / "dask")


def test_the_function_survives_an_import_of_the_module(tmp_path):
    import tavek.survey  # noqa: F401 (the submodule, which the package's attribute becomes)

    stars = make_survey(tmp_path, 2)
    assert tavek.survey(stars, tmp_path / "out", workers=1) == {"computed": 2, "reused": 0, "failed": 1}
