"""The cost of running a survey's stars as Dask tasks, against the same survey on this machine's
threads: the same stars (300 measured lines each, a model of the built-in grid, vturb given) on
2 threads and on a dask.distributed.LocalCluster of 2 worker processes of 1 thread; the extra
time per star is the Dask path's overhead per task (sending the star's bytes and its result,
scheduling, the client writing each file).

    PYTHONPATH=build/python python3 bench/bench_survey_dask.py [--stars 200] [--repeats 3]
"""
import argparse
import pathlib
import shutil
import statistics
import tempfile
import time
import warnings

import numpy as np

import tavek

SUN = {"teff": 5777, "logg": 4.44, "mh": 0.0}
VTURB = 1.1


def star_widths(folder, lines=300):
    """300 lines of Fe I/II, Ca I, Ti I/II, Ni I, Cr I, Si I between 4000 and 8000 Å with their
    widths (5-150 mÅ) on the grid's Sun."""
    species = [("Fe", 1), ("Fe", 2), ("Ca", 1), ("Ti", 1), ("Ti", 2), ("Ni", 1), ("Cr", 1), ("Si", 1)]
    random = np.random.default_rng(2024)
    candidates = folder / "candidates.csv"
    rows = ["wavelength,element,ion,ep,loggf"]
    for k in range(3000):
        element, ion = species[k % len(species)]
        rows.append(f"{random.uniform(4000, 8000):.2f},{element},{ion},{random.uniform(0, 5):.2f},"
                    f"{random.uniform(-5, 0.5):.2f}")
    candidates.write_text("\n".join(rows) + "\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        computed = tavek.equivalent_widths(SUN, VTURB, candidates, min_ew=0, all_lines=True)
    kept = [l for l in computed if 5 <= l.ew <= 150][:lines]
    assert len(kept) == lines, len(kept)
    text = ["wavelength,element,ion,ep,loggf,ew"]
    text += [f"{l.wavelength:.2f},{l.element},{l.ion},{l.ep:.2f},{l.log_gf:.2f},{l.ew:.1f}" for l in kept]
    (folder / "star.csv").write_text("\n".join(text) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--stars", type=int, default=200)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    from dask.distributed import Client, LocalCluster

    folder = pathlib.Path(tempfile.mkdtemp(prefix="tavek_bench_dask_"))
    try:
        star_widths(folder)
        rows = ["id,widths,teff,logg,mh,vturb"]
        rows += [f"s{i:05d},star.csv,{SUN['teff']},{SUN['logg']},{SUN['mh']},{VTURB}" for i in range(args.stars)]
        (folder / "stars.csv").write_text("\n".join(rows) + "\n")

        def timed(**kwargs):
            times = []
            for r in range(args.repeats):
                out = folder / f"out-{r}"
                shutil.rmtree(out, ignore_errors=True)
                start = time.perf_counter()
                counts = tavek.survey(folder / "stars.csv", out, **kwargs)
                times.append(time.perf_counter() - start)
                assert counts["computed"] == args.stars, counts
            return statistics.median(times)

        local = timed(workers=2)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            client.run(lambda: __import__("tavek")._core.__version__)  # the module loaded on each worker
            dask = timed(client=client)
            single = timed(client=client, batch=1)
        # The client's own work a star: writing its result (as the Dask path does, on 4 threads).
        import concurrent.futures
        result = (folder / "out-0" / "s00000.csv").read_bytes()
        shutil.rmtree(folder / "writes", ignore_errors=True)
        (folder / "writes").mkdir()
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(lambda i: tavek._core.survey_write(str(folder / "writes" / f"{i}.csv"), result, True), range(n_writes := 2000)))
        write = (time.perf_counter() - start) / n_writes
        n = args.stars
        print(f"{n} stars of 300 lines, 2 workers, median of {args.repeats}:")
        print(f"  threads (C++ runner): {local:.2f} s, {n / local:.1f} stars/s, {n / local / 2:.1f} stars per core-second")
        print(f"  Dask LocalCluster, a star a task: {single:.2f} s, {n / single:.1f} stars/s "
              f"({local / single:.2f} x the threads' rate); overhead {(single - local) / n * 1e3:.2f} ms of wall time a task")
        print(f"  Dask LocalCluster, batches of up to 16 stars: {dask:.2f} s, {n / dask:.1f} stars/s "
              f"({local / dask:.2f} x the threads' rate); overhead {(dask - local) / n * 1e3:.2f} ms of wall time a star")
        per_core = n / local / 2
        print(f"  the client writing a result of {len(result) / 1000:.0f} kB: {write * 1e3:.3f} ms a star (4 threads)")
        stars, cores, batch = 100_000, 100, 16
        compute = stars / (cores * per_core)
        client_side = stars * write
        scheduler = stars / batch * 1e-3  # about 1 ms a task (Dask's documentation)
        print(f"  projection, {stars} stars on {cores} cores: computing {compute:.0f} s, the client writing {client_side:.0f} s, "
              f"the scheduler {scheduler:.0f} s (1 ms a task of {batch} stars): about {max(compute, client_side, scheduler):.0f} s")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
