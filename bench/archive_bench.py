#!/usr/bin/env python3
"""Audit files/s and conversion MB/s of the built vdafs at 1, 2, 4 and all cores.

    archive_bench.py [--vdafs PATH] [--files N] [--convert-files M] [--rounds R] [--dir DIR]

Generates an archive of N small files (bench/make_archive.py, seed 21) and
one of M files for the conversion, then runs alternating rounds: each round
runs `vdafs audit DIR --report R.csv -j J` and `vdafs convert-all DIR OUT
--to step -j J` (into a fresh OUT) for every J, the order of the J turned
around every other round, so that a machine that speeds up or slows down
does not favour one J. Each figure is the median over the rounds. Prints

    audit files/s: 1=.. 2=.. 4=.. all(N)=..  convert MB/s: 1=.. 2=.. 4=.. all(N)=..

then the audit's speed-up at 4 against 1, and the peak resident memory of
any one process of the audits (the tool or a worker). Standard library only.
"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent


def make_archive(folder, files):
    subprocess.run([sys.executable, HERE / "make_archive.py", folder, "--files", str(files), "--seed", "21"],
                   check=True, stdout=subprocess.DEVNULL)


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"archive_bench: {' '.join(map(str, command))} exited {done.returncode}")
    return elapsed


def tree_bytes(folder):
    total = 0
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                total += os.path.getsize(path)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--vdafs", default=HERE.parent / "build" / "bench" / "tools" / "vdafs")
    parser.add_argument("--files", type=int, default=3000)
    parser.add_argument("--convert-files", type=int, default=300)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--dir", help="where the archives go (a temporary folder unless given)")
    args = parser.parse_args()
    cores = os.cpu_count() or 1
    jobs = sorted({1, 2, 4, cores})
    work = pathlib.Path(args.dir) if args.dir else pathlib.Path(tempfile.mkdtemp(prefix="vda-archive-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    audit_dir, convert_dir = work / "audit-archive", work / "convert-archive"
    for folder, files in ((audit_dir, args.files), (convert_dir, args.convert_files)):
        if not folder.exists():
            make_archive(folder, files)
    entries = sum(len(names) for _, dirs, names in os.walk(audit_dir))
    megabytes = tree_bytes(convert_dir) / 1e6

    audit, convert = {j: [] for j in jobs}, {j: [] for j in jobs}
    try:
        for round_number in range(args.rounds):
            order = jobs if round_number % 2 == 0 else list(reversed(jobs))
            for j in order:
                report = work / f"report-{j}.csv"
                audit[j].append(entries / timed([args.vdafs, "audit", audit_dir, "--report", report, "-j", str(j)]))
                out = work / f"out-{j}"
                shutil.rmtree(out, ignore_errors=True)
                convert[j].append(megabytes / timed([args.vdafs, "convert-all", convert_dir, out, "--to", "step",
                                                     "-j", str(j)]))
                shutil.rmtree(out, ignore_errors=True)
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)

    def line(figures, digits):
        return " ".join(f"{'all(%d)' % j if j == cores and j not in (1, 2, 4) else j}="
                        f"{statistics.median(figures[j]):.{digits}f}" for j in jobs)

    print(f"audit files/s: {line(audit, 0)}  convert MB/s: {line(convert, 2)}")
    if 4 in audit:
        ratio = statistics.median(audit[4]) / statistics.median(audit[1])
        print(f"audit at 4 against 1: {ratio:.2f} x ({ratio / 4:.2f} of linear); {entries} files, "
              f"convert archive {args.convert_files} files, {megabytes:.1f} MB; {args.rounds} rounds")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"peak resident memory of one process: {peak / 1024:.1f} MB")


if __name__ == "__main__":
    main()
