"""Auditing and converting whole archives of VDA-FS files, on a local process
pool or a Dask cluster.

    import vda.batch

    summary = vda.batch.audit(["/archive"], "report.csv")
    summary = vda.batch.convert(["/archive"], "/migrated", to="step", report="convert.json")
    summary = vda.batch.audit(["/archive"], "report.csv", scheduler="tcp://10.0.0.1:8786")

From a shell: ``python -m vda.batch audit DIR... --report R [-j N] [--scheduler ADDRESS]`` and
``python -m vda.batch convert DIR... OUT --to step [--report R] [-j N] [--scheduler ADDRESS]``.

Paths are files or folders; a folder is walked in name order, and a link
inside it is not followed: it gets a row with status "skipped" that says
where it points, as a folder that cannot be listed gets one with status
"unreadable".
One task works on one file and returns its report row, the only data that
travels back: files are read where the task runs, so on a cluster every
worker must see the archive under the same path, and, for a conversion, the
output folder too.

The report (.csv or .json by its extension) is written by the caller's
process, a row for every file in input order, as rows arrive, with a bounded
number of files in flight, so memory stays bounded however large the
archive. It appears whole or not at all (a temporary beside it, renamed into
place). The rows are those of ``vdafs audit`` and ``vdafs convert-all``.

A worker that dies while it works on a file does not lose the file:
- On the local pool, the files that were in flight when its process died are
  each run again in a process of their own; a file whose own process dies
  too (the second death it is part of) gets a row with status "unreadable"
  (audit) or "failed" (convert) saying so, and the batch goes on.
- On Dask, the scheduler runs the tasks of a lost worker elsewhere; a file
  that kills more workers than the cluster allows
  (distributed.scheduler.allowed-failures, 3 by default) gets such a row.
No file gets two rows, and a conversion that was stopped leaves no partial
output: ``convert_file`` writes a temporary beside the output and renames it
into place, and removes the temporary of an earlier, stopped attempt.
"""

import argparse
import collections
import json
import concurrent.futures
import multiprocessing
import os
import sys
import tempfile
import uuid

from . import _vda

__all__ = ["audit", "convert", "walk", "main"]

_FORMATS = {"step": ".step", "iges": ".igs", "vda": ".vda"}


# --- what a task does, where it runs ------------------------------------------

def _audit_one(path):
    return _vda.audit_file(path)


def _convert_one(src, dst, to, resume):
    return _vda.convert_file(src, dst, to, resume)


# --- the walk -----------------------------------------------------------------

def walk(paths):
    """Yields every entry under paths in order as (path, base, reason): a
    file as given; a folder's files in name order, folders inside it at
    their place in that order. base is the folder the file was found under
    (a file given by itself: its own folder). reason is None for a file to
    work on; for a link inside a folder, which is never followed, and for a
    folder that cannot be listed, it says so, and the entry gets a row of
    its own without being read."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    for given in paths:
        given = os.fsdecode(os.fspath(given))
        if os.path.isdir(given):
            yield from _walk_folder(given, given)
        else:
            yield given, os.path.dirname(given), None


def _walk_folder(folder, base):
    try:
        with os.scandir(folder) as listing:
            entries = sorted(listing, key=lambda entry: entry.name)
    except OSError as error:
        yield folder, base, f"cannot list the folder: {error.strerror or error}"
        return
    for entry in entries:
        if entry.is_symlink():
            try:
                target = os.readlink(entry.path)
            except OSError:
                target = "?"
            yield entry.path, base, f"a symbolic link to {target}, not followed"
        elif entry.is_dir(follow_symlinks=False):
            yield from _walk_folder(entry.path, base)
        else:
            # Regular files and whatever else stands there (a FIFO, a
            # socket): the row says what it is.
            yield entry.path, base, None


# --- the report ---------------------------------------------------------------

class _Report:
    """A CSV or JSON report written to a temporary beside it: commit() renames
    it into place, discard() removes it."""

    def __init__(self, path, csv_header):
        self.path = os.fsdecode(os.fspath(path))
        extension = os.path.splitext(self.path)[1].lower()
        if extension not in (".csv", ".json"):
            raise ValueError(f"{self.path}: a report is .csv or .json")
        self.json = extension == ".json"
        self.rows = 0
        folder = os.path.dirname(os.path.abspath(self.path))
        handle, self.temporary = tempfile.mkstemp(prefix="." + os.path.basename(self.path) + ".",
                                                  suffix=".part", dir=folder)
        self.file = os.fdopen(handle, "w", encoding="utf-8", newline="\n")
        self.file.write("[" if self.json else csv_header + "\n")

    def add(self, row):
        if self.json:
            self.file.write(("," if self.rows else "") + "\n" + row["json"])
        else:
            self.file.write(row["csv"] + "\n")
        self.rows += 1

    def commit(self):
        try:
            if self.json:
                self.file.write("\n]\n" if self.rows else "]\n")
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(self.temporary, 0o666 & ~mask)
            os.replace(self.temporary, self.path)
        except BaseException:
            self.discard()
            raise

    def discard(self):
        self.file.close()
        try:
            os.remove(self.temporary)
        except FileNotFoundError:
            pass


# --- local pool ---------------------------------------------------------------

def _usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _pool_context():
    # forkserver: workers are forks of a clean process that has imported the
    # module, never of a caller that may hold threads (a Dask client does).
    if "forkserver" in multiprocessing.get_all_start_methods():
        context = multiprocessing.get_context("forkserver")
        context.set_forkserver_preload(["vda"])
        return context
    return multiprocessing.get_context("spawn")


def _local_rows(tasks, work, jobs, died):
    """Yields (index, row) in input order, running work(*args) for each of
    tasks on a pool of jobs processes, at most 4 files per process in flight
    or waiting to be written. died(args, reason) makes the row of a file
    whose process died twice."""
    context = _pool_context()
    window = 4 * jobs

    def new_pool(workers):
        return concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context)

    pool = new_pool(jobs)
    arguments = {}     # index -> args, for every file not yet yielded
    finished = {}      # index -> row, waiting for its turn
    running = {}       # future -> (index, the executor it runs on)
    deaths = collections.Counter()
    alone = collections.deque()   # files to run in a process of their own
    singles = set()               # the one-process executors of those
    task_iter = iter(tasks)
    next_index = next_out = 0
    exhausted = False
    try:
        while True:
            while not exhausted and len(arguments) < window:
                task = next(task_iter, None)
                if task is None:
                    exhausted = True
                    break
                args, ready = task
                arguments[next_index] = args
                if ready is not None:
                    finished[next_index] = ready
                else:
                    running[pool.submit(work, *args)] = (next_index, pool)
                next_index += 1
            while alone and len(singles) < jobs:
                index = alone.popleft()
                single = new_pool(1)
                singles.add(single)
                running[single.submit(work, *arguments[index])] = (index, single)
            while next_out in finished:
                yield next_out, finished.pop(next_out)
                del arguments[next_out]
                next_out += 1
            if not running:
                if exhausted and not alone and not finished:
                    return
                continue
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            pool_broke = False
            for future in done:
                index, executor = running.pop(future)
                was_alone = executor in singles
                if was_alone:
                    singles.discard(executor)
                    executor.shutdown(wait=False)
                error = future.exception()
                if error is None:
                    finished[index] = future.result()
                elif isinstance(error, concurrent.futures.process.BrokenProcessPool):
                    # A pool's death is no one file's fault: each file it had
                    # runs again alone, where a death is that file's own.
                    deaths[index] += 1
                    pool_broke = pool_broke or executor is pool
                    if was_alone and deaths[index] >= 2:
                        finished[index] = died(arguments[index], "its worker process died twice while working on it")
                        del deaths[index]
                    else:
                        alone.append(index)
                else:
                    del deaths[index]
                    finished[index] = died(arguments[index], f"its task failed: {type(error).__name__}: {error}")
                if error is None:
                    del deaths[index]
            if pool_broke:
                # The dead pool's other futures end with BrokenProcessPool too
                # and come back through wait; new files go to a new pool.
                pool.shutdown(wait=False)
                pool = new_pool(jobs)
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        for single in singles:
            single.shutdown(wait=True, cancel_futures=True)


# --- Dask -----------------------------------------------------------------------

def _dask_rows(tasks, work, scheduler, died):
    """As _local_rows, one Dask task per file on the cluster of scheduler
    (an address or a distributed.Client), only the rows gathered."""
    try:
        import distributed
    except ImportError as error:
        raise RuntimeError("a scheduler needs Dask's distributed package (python3-distributed)") from error
    own_client = not isinstance(scheduler, distributed.Client)
    client = distributed.Client(scheduler, set_as_default=False) if own_client else scheduler
    try:
        threads = sum(client.nthreads().values()) or 1
        # Enough to keep every thread busy while rows travel back, few enough
        # that the client holds little; workers joining later raise nothing.
        window = max(256, 8 * threads)
        batch = uuid.uuid4().hex
        arguments, finished = {}, {}
        index_of = {}
        pending = distributed.as_completed(loop=client.loop)
        task_iter = iter(tasks)
        next_index = next_out = 0
        exhausted = False

        def fill():
            nonlocal next_index, exhausted
            while not exhausted and len(arguments) < window:
                task = next(task_iter, None)
                if task is None:
                    exhausted = True
                    return
                args, ready = task
                arguments[next_index] = args
                if ready is not None:
                    finished[next_index] = ready
                else:
                    future = client.submit(work, *args, key=f"vda-{work.__name__.strip('_')}-{batch}-{next_index}",
                                           pure=False)
                    index_of[future.key] = next_index
                    pending.add(future)
                next_index += 1

        fill()
        for done in pending.batches():
            good = [future for future in done if future.status == "finished"]
            for future, row in zip(good, client.gather(good, errors="skip") if good else []):
                finished[index_of.pop(future.key)] = row
            for future in done:
                if future.status == "finished":
                    continue
                index = index_of.pop(future.key)
                if future.status == "cancelled":
                    raise RuntimeError(f"{arguments[index][0]}: its Dask task was cancelled")
                error = future.exception()
                if isinstance(error, distributed.KilledWorker):
                    reason = "every Dask worker that worked on it died"
                else:
                    reason = f"its task failed: {type(error).__name__}: {error}"
                finished[index] = died(arguments[index], reason)
            done = good = None
            while next_out in finished:
                yield next_out, finished.pop(next_out)
                del arguments[next_out]
                next_out += 1
            fill()
    finally:
        if own_client:
            client.close()


# --- audit and convert ----------------------------------------------------------

def _run(tasks, work, died, report, header, jobs, scheduler, progress):
    if scheduler is not None:
        rows = _dask_rows(tasks, work, scheduler, died)
    else:
        jobs = _usable_cores() if jobs is None else int(jobs)
        if jobs < 1:
            raise ValueError("jobs must be at least 1")
        rows = _local_rows(tasks, work, jobs, died)
    counts = collections.Counter()
    out = _Report(report, header) if report is not None else None
    try:
        for done, (_, row) in enumerate(rows, 1):
            counts[row["status"]] += 1
            if out is not None:
                out.add(row)
            if progress is not None:
                progress(done, row)
    except BaseException:
        if out is not None:
            out.discard()
        raise
    finally:
        rows.close()
    if out is not None:
        out.commit()
    return counts


def audit(paths, report, *, jobs=None, scheduler=None, progress=None):
    """Audits every file under paths into report (.csv or .json), a row per
    file in input order. jobs: local processes (default: the usable cores);
    scheduler: a Dask scheduler's address ("tcp://host:port") or a
    distributed.Client, to run one task per file on that cluster instead.
    progress(done, row) is called after each row is written.

    Returns {"report": path, "files": rows written, "status": {status: count}}."""
    tasks = (((path,), None if reason is None else _audit_row_of(path, _unread_status(reason), reason))
             for path, _, reason in walk(paths))
    counts = _run(tasks, _audit_one, _audit_failure, report, _vda.audit_csv_header(), jobs, scheduler, progress)
    return _summary(report, counts)


def convert(paths, out, to="step", *, jobs=None, scheduler=None, report=None, resume=True, progress=None):
    """Converts every file under paths into the folder out, to "step",
    "iges" or "vda": a folder's tree is mirrored below out (several folders
    all into out), a file given by itself goes into out. When resume is
    true, a file whose output is newer than itself is skipped, so that a
    stopped batch resumes. report (.csv or .json, optional) receives a row
    per file; jobs, scheduler and progress as for audit.

    Returns {"report": path or None, "files": files, "status": {status: count}}."""
    if to not in _FORMATS:
        raise ValueError(f"to is one of {', '.join(_FORMATS)}, not {to!r}")
    if to != "vda" and not getattr(_vda, "has_conversion", False):
        raise RuntimeError("conversion is not available: this vda was built without Open CASCADE")
    out = os.path.abspath(os.fsdecode(os.fspath(out)))

    def tasks():
        for src, base, reason in walk(paths):
            dst = os.path.join(out, os.path.splitext(os.path.relpath(src, base))[0] + _FORMATS[to])
            if os.path.abspath(src) == dst:
                raise ValueError(f"{src}: its output would overwrite it; choose another output folder")
            args = (src, dst, to, bool(resume))
            yield args, None if reason is None else _convert_row_of(args, _unread_status(reason), reason)

    counts = _run(tasks(), _convert_one, _convert_failure, report, _vda.convert_csv_header(), jobs, scheduler,
                  progress)
    return _summary(report, counts)


def _summary(report, counts):
    return {"report": None if report is None else os.fsdecode(os.fspath(report)), "files": sum(counts.values()),
            "status": dict(sorted(counts.items()))}


def _unread_status(reason):
    return "skipped" if reason.startswith("a symbolic link") else "unreadable"


# The rows of files no task read (a link, a folder that cannot be listed)
# or whose task died. The module renders them where it can; this copy of
# its CSV quoting and JSON keys serves a module that lacks them.
def _audit_row_of(path, status, reason):
    made = getattr(_vda, "audit_row_of", None)
    if made is not None:
        return made(path, status, reason)
    fields = {"path": path, "size": 0, "records": 0, "status": status, "reason": reason, "system": "",
              "date": "", "keywords": {}, "errors": 0, "warnings": 0, "first_problems": [],
              "fix_repairs": False}
    return _rendered(fields, {"keywords": "", "first_problems": "", "fix_repairs": "no"})


def _convert_row_of(args, status, reason):
    src, dst, to, _ = args
    made = getattr(_vda, "convert_row_of", None)
    if made is not None:
        return made(src, dst, to, status, reason)
    fields = {"source": src, "target": dst, "to": to, "size": 0, "status": status, "reason": reason,
              "converted": 0, "approximated": 0, "left_out": 0}
    return _rendered(fields, {})


def _rendered(fields, csv_text):
    def csv_field(text):
        return text if not any(c in text for c in ',"\r\n') else '"' + text.replace('"', '""') + '"'

    row = dict(fields)
    row["csv"] = ",".join(csv_field(csv_text.get(key, str(value))) for key, value in fields.items())
    row["json"] = json.dumps(fields, separators=(",", ":"))
    return row


def _audit_failure(args, reason):
    return _audit_row_of(args[0], "unreadable", reason)


def _convert_failure(args, reason):
    _remove_partial(args[1])
    return _convert_row_of(args, "failed", reason)


def _remove_partial(dst):
    """Removes what a conversion to dst that was stopped left: the folder it
    works in (as convert_file names it), with the files in it."""
    named = getattr(_vda, "partial_folder", None)
    if named is not None:
        working = named(dst)
    else:
        folder, name = os.path.split(dst)
        working = os.path.join(folder, "." + name + ".vdafs-partial")
    if os.path.isdir(working) and not os.path.islink(working):
        for entry in os.listdir(working):
            os.remove(os.path.join(working, entry))
        os.rmdir(working)


# --- python -m vda.batch --------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m vda.batch",
                                     description="Audit or convert archives of VDA-FS files, locally or on Dask.")
    commands = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("-j", "--jobs", type=int, help="local processes (default: the usable cores)")
    common.add_argument("--scheduler", help="run on the Dask cluster of this scheduler, tcp://host:port")
    one = commands.add_parser("audit", parents=[common], help="a report row for every file")
    one.add_argument("paths", nargs="+", metavar="PATH")
    one.add_argument("--report", required=True, help="report.csv or report.json")
    two = commands.add_parser("convert", parents=[common], help="convert every file, mirroring the tree")
    two.add_argument("paths", nargs="+", metavar="PATH")
    two.add_argument("out", metavar="OUT")
    two.add_argument("--to", choices=sorted(_FORMATS), default="step")
    two.add_argument("--report", help="report.csv or report.json")
    two.add_argument("--no-resume", action="store_true", help="convert files whose output is newer too")
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j must be at least 1")

    progress = None
    if sys.stderr.isatty():
        def progress(done, row):
            if done % 50 == 0:
                print(f"\r{done} files", end="", file=sys.stderr, flush=True)
    try:
        if args.command == "audit":
            summary = audit(args.paths, args.report, jobs=args.jobs, scheduler=args.scheduler, progress=progress)
        else:
            summary = convert(args.paths, args.out, to=args.to, jobs=args.jobs, scheduler=args.scheduler,
                              report=args.report, resume=not args.no_resume, progress=progress)
    except (OSError, ValueError, RuntimeError) as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 2
    if progress is not None:
        print("\r", end="", file=sys.stderr)
    statuses = ", ".join(f"{count} {status}" for status, count in summary["status"].items())
    print(f"{summary['files']} files: {statuses or 'none'}" + (f"; report {summary['report']}" if summary["report"] else ""))
    bad = {"unreadable", "failed", "error", "errors"}
    return 1 if any(status in bad for status in summary["status"]) else 0


if __name__ == "__main__":
    # Run as vda.batch, not __main__, so that tasks name their functions
    # where workers find them.
    from vda.batch import main as _main
    sys.exit(_main())
