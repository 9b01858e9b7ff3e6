#!/usr/bin/env python3
"""Audit files/s of vda.batch on the local pool and on a Dask LocalCluster,
the scheduler's cost per task, and the caller's memory against the archive's size.

    PYTHONPATH=build/default/python batch_bench.py [--files N] [--workers 1,2,4] [--rounds R]
                                                     [--noop-tasks M] [--memory-files A,B] [--dir DIR]

Generates an archive of N small files (bench/make_archive.py, seed 21), then
in alternating rounds (the order of the worker counts turned around every
other round) audits it with vda.batch.audit on J local processes and on a
LocalCluster of J one-thread worker processes, one cluster per J started
before the rounds, with one file to a Dask task (the default) and with 16.
Each figure is the median over the rounds. Then, per
cluster, M tasks that do nothing go through the same path as the audit's
(a bounded window of tasks, rows gathered in order): the time per task is
what the scheduler and the round trips cost, whatever a task does. Last,
the caller's peak resident memory for an audit of archives of A and B
files, each in a fresh process. Prints

    batch audit files/s: local 1=.. 2=.. 4=..  dask 1=.. 2=.. 4=..  dask 16/task 1=.. 2=.. 4=..
    dask per task: 1=..ms 2=..ms 4=..ms  caller peak RSS: A files=..MB B files=..MB
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent


def make_archive(folder, files):
    if not (folder / "MANIFEST.json").exists():
        subprocess.run([sys.executable, HERE / "make_archive.py", folder, "--files", str(files), "--seed", "21"],
                       check=True, stdout=subprocess.DEVNULL)


def nothing(index):
    return {"status": "clean", "csv": "", "json": "{}"}


def per_task_seconds(address, tasks):
    import vda.batch

    start = time.perf_counter()
    rows = sum(1 for _ in vda.batch._dask_rows((((i,), None) for i in range(tasks)), nothing, address, None))
    assert rows == tasks
    return (time.perf_counter() - start) / tasks


def peak_rss_mb(archive, report):
    # A fresh process, so that the peak is this audit's alone.
    code = ("import resource, sys, vda.batch; vda.batch.audit([sys.argv[1]], sys.argv[2], jobs=2); "
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", code, archive, report], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1]) / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--noop-tasks", type=int, default=3000)
    parser.add_argument("--memory-files", default="1000,10000")
    parser.add_argument("--dir", type=pathlib.Path)
    args = parser.parse_args()
    counts = [int(j) for j in args.workers.split(",")]

    import distributed
    import vda.batch

    with tempfile.TemporaryDirectory(dir=args.dir) as scratch:
        scratch = pathlib.Path(scratch)
        archive = scratch / f"archive-{args.files}"
        make_archive(archive, args.files)
        clusters = {j: distributed.LocalCluster(n_workers=j, threads_per_worker=1, processes=True, host="127.0.0.1",
                                                dashboard_address=":0") for j in counts}
        try:
            places = ("local", "dask", "dask16")
            times = {(where, j): [] for where in places for j in counts}
            for round_number in range(args.rounds + 1):
                order = counts if round_number % 2 else counts[::-1]
                for j in order:
                    for where in places:
                        start = time.perf_counter()
                        if where == "local":
                            summary = vda.batch.audit([archive], scratch / "report.csv", jobs=j)
                        else:
                            summary = vda.batch.audit([archive], scratch / "report.csv",
                                                      scheduler=clusters[j].scheduler_address,
                                                      files_per_task=16 if where == "dask16" else 1)
                        elapsed = time.perf_counter() - start
                        if round_number:  # the first round warms caches and workers up
                            times[where, j].append(summary["rows"] / elapsed)
            per_task = {j: per_task_seconds(clusters[j].scheduler_address, args.noop_tasks) for j in counts}
        finally:
            for cluster in clusters.values():
                cluster.close()

        memory = {}
        for files in (int(n) for n in args.memory_files.split(",")):
            folder = scratch / f"archive-{files}"
            make_archive(folder, files)
            memory[files] = peak_rss_mb(folder, scratch / "memory.csv")

    def speeds(where):
        return " ".join(f"{j}={statistics.median(times[where, j]):.0f}" for j in counts)

    print(f"batch audit files/s: local {speeds('local')}  dask {speeds('dask')}  dask 16/task {speeds('dask16')}")
    print("dask per task: " + " ".join(f"{j}={per_task[j] * 1000:.2f}ms" for j in counts) +
          "  caller peak RSS: " + " ".join(f"{n} files={mb:.0f}MB" for n, mb in memory.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
