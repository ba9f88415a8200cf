"""The survey of many stars behind ``tavek.survey`` and ``python3 -m tavek.survey``: abundances
(or parameters and abundances) of many stars: ``tavek.survey(stars, outdir)``, and from the shell
``python3 -m tavek.survey STARS.csv -o OUTDIR [--task params] [--scheduler tcp://HOST:PORT]``.

The stars are a CSV with the columns ``id``, ``widths`` (a MOOG list or CSV of measured widths),
``model`` (a built-in model, a model file, or ``solve`` to solve the star's parameters) or
``teff``, ``logg`` and ``mh`` (a model of the built-in grid; for a star solved, where the solution
starts), and ``vturb`` (km/s; empty or ``fit`` to fit it); paths are relative to its folder.
With ``task="params"`` every star's parameters are solved (as :func:`tavek.stellar_parameters`
solves them, on the built-in grid).
Each star's result is ``OUTDIR/ID.csv``, then ``OUTDIR/summary.csv`` and ``OUTDIR/failures.csv``,
as ``tavek survey`` writes them, byte for byte. A result whose first line holds the checksum of
the star's current inputs is kept: a survey that stopped goes on where it was.

Without a client the stars run on this machine's threads (the C++ runner of ``tavek survey``).
With a ``dask.distributed.Client`` each star is one task: the client reads the star's files and
sends their bytes with it (the workers need no shared folder, only the module, of the same
version), and writes each result as it arrives. A worker that dies has its tasks run elsewhere.
"""

import argparse
import concurrent.futures
import os
import sys
import time

from . import _core

__all__ = ["survey"]


def _physics(physics, broadening, solar):
    return (physics, broadening, solar)


def _stars_task(rows, physics, task, client_version):
    """A batch of stars, in a worker (each a function of its inputs alone)."""
    from tavek import _core as core  # the worker's own module

    if core.__version__ != client_version:
        raise RuntimeError(f"tavek {core.__version__} on this worker, tavek {client_version} on the client: "
                           "install the same version on every machine")
    return [core.survey_star(row, physics, task) for row in rows]


def _batch_size(stars, threads):
    """Stars a task: enough tasks to keep every worker thread busy to the end (eight a thread),
    at most 16 stars each, so that the scheduler's and the client's cost per task (about a
    millisecond each, and the transfers) is shared by the stars of a batch."""
    return max(1, min(16, stars // (8 * max(1, threads))))


def _worker_version():
    from tavek import _core as core
    return core.__version__


def survey(stars, outdir, task="abund", client=None, workers=None, *, physics="modern", broadening=None, solar=None,
           progress=None, batch=None):
    """Run the abundance analysis of every star of ``stars`` (a path to the CSV) into ``outdir``.

    Args:
        stars (str or path): the description of the survey (see the module's documentation).
        outdir (str or path): the folder of the results (made when absent).
        task (str): ``"abund"``, the abundances on each star's model (a row whose model is
            ``solve`` has its parameters solved), or ``"params"``: every star's parameters and its
            abundances there.
        client (dask.distributed.Client or None): run each star as a task of this client's cluster;
            None: on this machine's threads.
        workers (int or None): threads without a client (default: every processor).
        physics, broadening, solar: as :func:`tavek.abundances`.
        progress (callable or None): called as ``progress(done, total, seconds)``.
        batch (int or None): with a client, stars a task (default: up to 16, eight tasks or more
            a worker thread). The results are the same bytes whatever the batch.

    Returns:
        dict: ``computed``, ``reused`` (kept from an earlier run) and ``failed``, counts of stars
        (the failed ones are in ``outdir/failures.csv`` with their reasons; they raise nothing).

    Raises:
        ValueError: a description that cannot be read (file:line:column), an unknown task.
        RuntimeError: a worker with another version of tavek than the client's.
    """
    stars = os.fspath(stars)
    outdir = os.fspath(outdir)
    names = _physics(physics, broadening, solar)
    if client is None:
        if workers is None:
            workers = os.cpu_count() or 1
        return _core.survey_run(stars, outdir, names, task, int(workers), progress)
    return _dask_survey(stars, outdir, names, task, client, progress, batch)


def _dask_survey(stars, outdir, names, task, client, progress, batch):
    from dask.distributed import as_completed

    version = _core.__version__
    rows = _core.survey_read(stars, task, True)  # before the workers: a bad description or task stops here
    for address, theirs in client.run(_worker_version).items():
        if theirs != version:
            raise RuntimeError(f"tavek {theirs} on the worker {address}, tavek {version} on the client: "
                               "install the same version on every machine")
    os.makedirs(outdir, exist_ok=True)
    start = time.monotonic()
    outcomes = [None] * len(rows)
    reused = [False] * len(rows)
    todo = []
    for i, row in enumerate(rows):
        result = os.path.join(outdir, row["id"] + ".csv")
        if not row["problem"] and os.path.isfile(result):
            with open(result, "rb") as f:
                kept = _core.survey_reuse(f.read(), _core.survey_checksum(row, names, task))
            if kept is not None:
                outcomes[i] = kept
                reused[i] = True
                continue
        todo.append(i)
    if batch is None:
        batch = _batch_size(len(todo), sum(client.nthreads().values()))
    batch = max(1, int(batch))
    futures = {}
    for start_at in range(0, len(todo), batch):
        part = todo[start_at:start_at + batch]
        # pure=False: a batch is computed once, and retried on another worker when its worker dies
        # (dask's retries of lost tasks).
        future = client.submit(_stars_task, [rows[i] for i in part], names, task, version,
                               key=f"tavek-survey-{part[0]}-{rows[part[0]]['id']}-{os.getpid()}", pure=False, retries=2)
        futures[future] = part
    done = sum(reused)
    if progress is not None and done:
        progress(done, len(rows), time.monotonic() - start)
    # The results are written on a few threads (each file flushed to the disk before it is renamed:
    # the client's cost per star); a star counts as done once its file is in place.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as writers:
        def put(i, outcome):
            row = rows[i]
            result = os.path.join(outdir, row["id"] + ".csv")
            if outcome["status"] == "ok":
                _core.survey_write(result, outcome["file"], True)
            elif row["owns_result"] and os.path.isfile(result):
                os.remove(result)  # no result of older inputs left beside the failure
            outcome["file"] = b""
            outcomes[i] = outcome

        for future in as_completed(list(futures)):
            written = [writers.submit(put, i, outcome) for i, outcome in zip(futures[future], future.result())]
            for w in written:
                w.result()
            done += len(written)
            if progress is not None:
                progress(done, len(rows), time.monotonic() - start)
    summary, failures, times = _core.survey_files(outcomes)
    _core.survey_sync(outdir)  # the stars' results on the disk before the summary that lists them
    _core.survey_write(os.path.join(outdir, "summary.csv"), summary, False)
    _core.survey_write(os.path.join(outdir, "failures.csv"), failures, False)
    _core.survey_write(os.path.join(outdir, "times.csv"), times, False)
    failed = sum(1 for o in outcomes if o["status"] != "ok")
    computed = sum(1 for i, o in enumerate(outcomes) if o["status"] == "ok" and not reused[i])
    return {"computed": computed, "reused": sum(reused), "failed": failed}


def _main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tavek.survey",
        description="Abundances of many stars (tavek survey), on this machine's threads or on a Dask cluster.")
    parser.add_argument("stars", metavar="STARS.csv")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    parser.add_argument("--task", default="abund",
                        help="abund (the abundances on each star's model) or params (each star's parameters solved)")
    parser.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="a Dask scheduler to run the stars on")
    parser.add_argument("--workers", type=int, help="threads without --scheduler (default: every processor)")
    parser.add_argument("--physics", default="modern", choices=["modern", "classic"])
    parser.add_argument("--broadening", choices=["radiative", "full"])
    parser.add_argument("--solar")
    args = parser.parse_args(argv)
    client = None
    if args.scheduler:
        try:
            from dask.distributed import Client
        except ImportError:
            parser.exit(2, "python3 -m tavek.survey: --scheduler needs dask.distributed (Debian: python3-distributed)\n")
        client = Client(args.scheduler)

    last = [0.0]

    def report(done, total, seconds):
        if seconds - last[0] >= 10.0 or done == total:
            last[0] = seconds
            rate = done / seconds if seconds > 0 else 0.0
            print(f"tavek survey: {done}/{total} stars, {rate:.2f} stars/s", file=sys.stderr, flush=True)

    start = time.monotonic()
    try:
        counts = survey(args.stars, args.output, args.task, client=client, workers=args.workers, physics=args.physics,
                        broadening=args.broadening, solar=args.solar, progress=report)
    except (ValueError, RuntimeError, OSError) as e:
        parser.exit(2, f"python3 -m tavek.survey: {e}\n")
    finally:
        if client is not None:
            client.close()
    total = counts["computed"] + counts["reused"] + counts["failed"]
    print(f"tavek survey: {total} stars: {counts['computed']} computed, {counts['reused']} kept from an earlier run, "
          f"{counts['failed']} failed; {time.monotonic() - start:.1f} s; {args.output}/summary.csv", file=sys.stderr)
    if counts["failed"]:
        print(f"tavek survey: warning: {counts['failed']} star{'s' if counts['failed'] > 1 else ''} failed: {args.output}/failures.csv gives each with "
              "its reason", file=sys.stderr)
    return 1 if counts["failed"] else 0


