"""Auditing and converting whole archives of VDA-FS files, on a local process
pool or a Dask cluster.

    import vda.batch

    summary = vda.batch.audit(["/archive"], "report.csv")
    summary = vda.batch.convert(["/archive"], "/migrated", to="step", report="convert.json")
    summary = vda.batch.audit(["/archive"], "report.csv", scheduler="tcp://10.0.0.1:8786")

From a shell, as ``vdafs audit`` and ``vdafs convert-all`` on one machine:
``python -m vda.batch audit PATH... --report R [-j N] [--scheduler ADDRESS]`` and
``python -m vda.batch convert PATH... OUT --to step [--report R] [-j N] [--scheduler ADDRESS]``.

Paths are files or folders, walked as the tool walks them: a folder's
entries in name order (bytes, the same in every locale), a folder's content
at its place in that order, no symbolic link followed. A link, a FIFO or a
device gets a row with status "skipped" that says what it is; a folder that
cannot be listed gets one with status "unreadable". Every other row comes
from ``vda._vda.audit_file`` or ``convert_file``, one task per file, and the
row is the only data that travels back: files are read where the task runs,
so every Dask worker must see the archive, and for a conversion the output
folder, under the same paths as the caller.

The report (.csv or .json by its extension) is written by the caller's
process, a row for every entry in walk order, as rows arrive, with a bounded
number of files in flight, so that memory stays bounded however large the
archive. It appears whole or not at all: it is written to a temporary beside
it and renamed into place.

A worker that dies while it works on a file does not lose the file:
- On the local pool, the files that were in flight when a process of the
  pool died are each run again in a process of their own. A file whose own
  process dies too, the second death it is part of, gets a row that says
  its work stopped (audit: "unreadable"; convert: "failed"), and the batch
  goes on.
- On Dask, the scheduler runs the tasks of a lost worker on another one; a
  file that kills more workers than the cluster allows
  (distributed.scheduler.allowed-failures, 3 by default) gets such a row.
No file gets two rows, and no partial output remains: ``convert_file``
works in a temporary folder beside its output, renames the whole output into
place and removes what an earlier, stopped attempt left; a file that never
finished has that folder removed by the batch.
"""

import argparse
import collections
import concurrent.futures
import multiprocessing
import os
import stat
import sys
import tempfile
import time
import uuid

from . import _vda

__all__ = ["audit", "convert", "walk", "main"]

_FORMATS = {"step": ".step", "iges": ".iges", "vda": ".vda"}
_FILE, _SKIPPED, _UNREADABLE = "file", "skipped", "unreadable"


# --- what a task does, where it runs -------------------------------------------

def _audit_one(path):
    return _vda.audit_file(path)


def _convert_one(src, dst, to, resume, since):
    if resume:
        try:
            written = os.stat(dst).st_mtime
        except OSError:
            written = None
        # An output written since the batch began is an earlier attempt of
        # this very task, whose worker died before its row came back: the
        # file is converted again, and its row says so, not "skipped".
        if written is not None and written >= since:
            resume = False
    return _vda.convert_file(src, dst, to, resume)


# --- the walk --------------------------------------------------------------------

def walk(paths):
    """Yields (kind, path, relative, reason) for every entry under paths, in
    walk order. kind is "file" (to be read), "skipped" (a link, a FIFO, a
    device: not read) or "unreadable" (a path or folder that cannot be
    listed); reason says why for the last two. relative is the path below
    its root, the name of a root that is a file."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    for root in paths:
        for entry in _walk_root(os.fsdecode(os.fspath(root))):
            yield entry[:4]


def _kind_of(mode):
    for test, kind in ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISSOCK, "a socket"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device")):
        if test(mode):
            return kind
    return "not a regular file"


def _link_reason(path, root_real):
    try:
        shown = os.readlink(path)
    except OSError:
        shown = "?"
    if not os.path.exists(path):
        return f"a symbolic link to {shown}, which does not exist; not followed"
    if root_real and _lies_within(os.path.realpath(path), root_real):
        return f"a symbolic link to {shown} inside the folder; not followed: its target is listed where it lies"
    return f"a symbolic link to {shown} out of the folder; not followed"


def _lies_within(inner, outer):
    return inner == outer or inner.startswith(outer.rstrip(os.sep) + os.sep)


def _walk_root(root):
    try:
        info = os.stat(root)
    except OSError as error:
        yield _UNREADABLE, root, "", error.strerror or str(error), None
        return
    if not stat.S_ISDIR(info.st_mode):
        regular = stat.S_ISREG(info.st_mode)
        name = os.path.basename(root)
        yield (_FILE if regular else _SKIPPED), root, name, "" if regular else _kind_of(info.st_mode), {name}
        return
    yield from _walk_folder(root, "", os.path.realpath(root))


def _walk_folder(folder, relative, root_real):
    # The folders being walked on a stack of their own, not Python's: a tree
    # deeper than the interpreter's recursion limit is walked all the same.
    listings = [_listing(folder, relative, root_real)]
    while listings:
        entry = next(listings[-1], None)
        if entry is None:
            listings.pop()
        elif entry[0] is _FOLDER:
            listings.append(_listing(entry[1], entry[2], root_real))
        else:
            yield entry


_FOLDER = object()  # a listing's entry for a folder to walk next


def _listing(folder, relative, root_real):
    # Each entry carries the folder's names, for naming outputs beside them.
    try:
        names = sorted(os.listdir(folder), key=os.fsencode)
    except OSError as error:
        yield _UNREADABLE, folder, relative, f"the folder cannot be listed: {error.strerror or error}", None
        return
    listed = frozenset(names)
    for name in names:
        path = os.path.join(folder, name)
        below = os.path.join(relative, name) if relative else name
        try:
            mode = os.lstat(path).st_mode
        except OSError as error:
            yield _UNREADABLE, path, below, error.strerror or str(error), listed  # gone since the listing
            continue
        if stat.S_ISDIR(mode):
            yield _FOLDER, path, below, "", listed
        elif stat.S_ISREG(mode):
            yield _FILE, path, below, "", listed
        elif stat.S_ISLNK(mode):
            yield _SKIPPED, path, below, _link_reason(path, root_real), listed
        else:
            yield _SKIPPED, path, below, _kind_of(mode), listed


def _refuse_overlaps(roots, inside, what):
    """ValueError when two roots overlap (their files would be listed twice)
    or when inside (an output) lies in a root, which is read."""
    resolved = [os.path.realpath(root) for root in roots]
    for i, root in enumerate(roots):
        for j in range(i):
            if _lies_within(resolved[i], resolved[j]) or _lies_within(resolved[j], resolved[i]):
                raise ValueError(f"{root} and {roots[j]} overlap: their files would be listed twice")
        if inside is not None and _lies_within(os.path.realpath(inside), resolved[i]):
            raise ValueError(f"{what} {inside} lies in {root}, which is read; choose a place outside it")


# --- the report --------------------------------------------------------------------

class _Report:
    """A CSV or JSON report written to a temporary beside it: commit() renames
    it into place (through a link, the file the link names), discard()
    removes it."""

    def __init__(self, path, csv_header):
        self.path = os.fsdecode(os.fspath(path))
        self.json = _report_is_json(self.path)
        self.rows = 0
        target = os.path.realpath(self.path)
        handle, self.temporary = tempfile.mkstemp(prefix=os.path.basename(target) + ".tmp-",
                                                  dir=os.path.dirname(target))
        self.target = target
        self.file = os.fdopen(handle, "w", encoding="utf-8", errors="surrogateescape", newline="")
        self.file.write("[" if self.json else csv_header + "\n")

    def add(self, row):
        if self.json:
            self.file.write((",\n" if self.rows else "\n") + row["json"])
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
            os.replace(self.temporary, self.target)
        except BaseException:
            self.discard()
            raise

    def discard(self):
        self.file.close()
        try:
            os.remove(self.temporary)
        except FileNotFoundError:
            pass


def _report_is_json(path):
    extension = os.path.splitext(path)[1].lower()
    if extension not in (".csv", ".json"):
        raise ValueError(f"{path}: a report is .csv or .json")
    if os.path.exists(path) and not os.path.isfile(path):
        raise ValueError(f"{path}: not a regular file, which a report replaces")
    return extension == ".json"


# --- the local pool ---------------------------------------------------------------

def _usable_cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _pool_context():
    # forkserver: workers are forks of a clean process that has imported vda,
    # never of a caller that may hold threads (a Dask client does).
    if "forkserver" in multiprocessing.get_all_start_methods():
        context = multiprocessing.get_context("forkserver")
        context.set_forkserver_preload(["vda"])
        return context
    return multiprocessing.get_context("spawn")


def _work_on(work, chunk):
    return [work(*args) for args in chunk]


class _Window:
    """The tasks between the walk and the report: each task's args until its
    row is yielded, the rows waiting for their turn, at most `size` tasks at
    a time. A task is (args, row): row is None for a task still to be worked
    on, or the row it already has."""

    def __init__(self, tasks, size):
        self.arguments = {}   # index -> args, for every task not yet yielded
        self.finished = {}    # index -> row, waiting for its turn
        self.exhausted = False
        self._tasks = iter(tasks)
        self._size = size
        self._next_index = self._next_out = 0

    def take(self):
        """Takes tasks while there is room; the indexes of those to work on."""
        new = []
        while not self.exhausted and len(self.arguments) < self._size:
            task = next(self._tasks, None)
            if task is None:
                self.exhausted = True
                break
            args, ready = task
            self.arguments[self._next_index] = args
            if ready is not None:
                self.finished[self._next_index] = ready
            else:
                new.append(self._next_index)
            self._next_index += 1
        return new

    def ready_rows(self):
        """Yields, in task order, the rows whose turn has come."""
        while self._next_out in self.finished:
            row = self.finished.pop(self._next_out)
            del self.arguments[self._next_out]
            self._next_out += 1
            yield row


def _local_rows(tasks, work, jobs, lost, files_per_task=16):
    """Yields the rows of tasks in their order. A task is (args, row): row
    is None for work(*args) to be run on a pool of jobs processes, a few
    files to a pool task (what a pool costs per task outweighs a small
    file's work), at most 4 pool tasks per process between the walk and the
    report. lost(args, why) makes the row of a file whose work stopped."""
    context = _pool_context()
    chunk = files_per_task
    window = 4 * jobs * chunk

    def new_pool(workers):
        return concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=context)

    pool = new_pool(jobs)
    tasks_in_window = _Window(tasks, window)
    arguments, finished = tasks_in_window.arguments, tasks_in_window.finished
    running = {}     # future -> (indexes, the executor it runs on)
    deaths = collections.Counter()
    alone = collections.deque()   # files to run in a process of their own
    singles = set()               # the one-process executors of those

    def to_pool(indexes):
        nonlocal pool
        chunk_args = [arguments[index] for index in indexes]
        try:
            running[pool.submit(_work_on, work, chunk_args)] = (indexes, pool)
        except concurrent.futures.process.BrokenProcessPool:
            # A process died since the last look: its files come back
            # through wait; these go to a new pool.
            pool.shutdown(wait=False)
            pool = new_pool(jobs)
            running[pool.submit(_work_on, work, chunk_args)] = (indexes, pool)

    try:
        while True:
            new = tasks_in_window.take()
            for start in range(0, len(new), chunk):
                to_pool(new[start:start + chunk])
            while alone and len(singles) < jobs:
                index = alone.popleft()
                single = new_pool(1)
                singles.add(single)
                running[single.submit(_work_on, work, [arguments[index]])] = ([index], single)
            yield from tasks_in_window.ready_rows()
            if not running:
                if tasks_in_window.exhausted and not alone:
                    return
                continue
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            pool_broke = False
            for future in done:
                indexes, executor = running.pop(future)
                was_alone = executor in singles
                if was_alone:
                    singles.discard(executor)
                    executor.shutdown(wait=False)
                error = future.exception()
                for i, index in enumerate(indexes):
                    if error is None:
                        finished[index] = future.result()[i]
                        del deaths[index]
                    elif isinstance(error, concurrent.futures.process.BrokenProcessPool):
                        # A pool's death is no one file's fault: each file it
                        # had runs again alone, where a death is its own.
                        deaths[index] += 1
                        pool_broke = pool_broke or executor is pool
                        if was_alone and deaths[index] >= 2:
                            finished[index] = lost(arguments[index], "its worker process died twice while working on it")
                            del deaths[index]
                        else:
                            alone.append(index)
                    else:
                        finished[index] = lost(arguments[index], f"its task failed: {type(error).__name__}: {error}")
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


# --- Dask -------------------------------------------------------------------------------

def _dask_rows(tasks, work, scheduler, lost, files_per_task=1):
    """As _local_rows, on the cluster of scheduler (an address or a
    distributed.Client): files_per_task files to a Dask task, one by
    default, only the rows gathered. A task the scheduler gave up on
    (KilledWorker: the workers it ran on died) may have died beside the file
    that killed them: each of its files is tried once more on its own, one
    such task at a time, and gets a row that says so the second time."""
    try:
        import distributed
    except ImportError as error:
        raise RuntimeError("a scheduler needs Dask's distributed package (python3-distributed)") from error
    own_client = not isinstance(scheduler, distributed.Client)
    client = distributed.Client(scheduler, set_as_default=False) if own_client else scheduler
    try:
        # Enough files to keep every thread busy while rows travel back, few
        # enough that the client holds little.
        window = max(256, 8 * (sum(client.nthreads().values()) or 1)) * files_per_task
        batch = uuid.uuid4().hex
        name = work.__name__.strip("_")
        tasks_in_window = _Window(tasks, window)
        arguments, finished = tasks_in_window.arguments, tasks_in_window.finished
        indexes_of = {}                 # a task's key -> the indexes of its files
        given_up = set()                # indexes Dask gave up on once
        again = collections.deque()     # those waiting to be tried again
        trying_again = None             # the key of the one being tried again
        pending = distributed.as_completed(loop=client.loop)

        def submit(chunks, keys):
            # One message for many tasks: the scheduler's cost per task is
            # what limits a cluster on small files.
            futures = client.map(_work_on, [work] * len(chunks),
                                 [[arguments[index] for index in chunk] for chunk in chunks], key=keys, pure=False)
            for chunk, future in zip(chunks, futures):
                indexes_of[future.key] = chunk
            pending.update(futures)

        def fill():
            nonlocal trying_again
            new = tasks_in_window.take()
            chunks = [new[start:start + files_per_task] for start in range(0, len(new), files_per_task)]
            if chunks:
                submit(chunks, [f"vda-{name}-{batch}-{chunk[0]}" for chunk in chunks])
            if again and trying_again is None:
                index = again.popleft()
                trying_again = f"vda-{name}-{batch}-{index}-again"
                submit([[index]], [trying_again])

        def settle(future, indexes):
            nonlocal trying_again
            if future.key == trying_again:
                trying_again = None
            # A result lost with its worker (a gather that failed, a worker
            # killed just after it finished) makes the scheduler run the task
            # again: exception() waits for that run, and None says it finished.
            error = None
            for _ in range(3):
                if future.status == "cancelled":
                    raise RuntimeError(f"{arguments[indexes[0]][0]}: its Dask task was cancelled (the scheduler is gone?)")
                error = future.exception()
                if error is not None:
                    break
                try:
                    rows = future.result()
                except Exception as lost_again:  # noqa: BLE001 - lost with its worker once more
                    error = lost_again
                    continue
                for index, row in zip(indexes, rows):
                    given_up.discard(index)
                    finished[index] = row
                return
            for index in indexes:
                if isinstance(error, distributed.KilledWorker):
                    if index not in given_up:
                        given_up.add(index)
                        again.append(index)
                        continue
                    given_up.discard(index)
                    finished[index] = lost(arguments[index], "every Dask worker that worked on it died")
                else:
                    finished[index] = lost(arguments[index], f"its task failed: {type(error).__name__}: {error}")

        fill()
        while True:
            yield from tasks_in_window.ready_rows()
            if pending.is_empty():
                if tasks_in_window.exhausted and not again:
                    return
                fill()
                continue
            done = pending.next_batch(block=True)
            good = [future for future in done if future.status == "finished"]
            try:
                results = client.gather(good)
            except Exception:  # noqa: BLE001 - a result lost: each is settled on its own
                results = None
            for i, future in enumerate(good if results is not None else []):
                if future.key == trying_again:
                    trying_again = None
                for index, row in zip(indexes_of.pop(future.key), results[i]):
                    given_up.discard(index)
                    finished[index] = row
            for future in done:
                if future.key in indexes_of:
                    settle(future, indexes_of.pop(future.key))
            done = good = results = None
            fill()
    finally:
        if own_client:
            client.close()


# --- audit and convert ----------------------------------------------------------

def _run(tasks, work, lost, report, header, jobs, scheduler, progress, files_per_task):
    if report is not None:
        _report_is_json(os.fsdecode(os.fspath(report)))
    if files_per_task is not None and int(files_per_task) < 1:
        raise ValueError("files_per_task must be at least 1")
    if scheduler is not None:
        rows = _dask_rows(tasks, work, scheduler, lost, int(files_per_task or 1))
    else:
        jobs = _usable_cores() if jobs is None else int(jobs)
        if jobs < 1:
            raise ValueError("jobs must be at least 1")
        rows = _local_rows(tasks, work, jobs, lost, int(files_per_task or 16))
    counts = collections.Counter()
    out = _Report(report, header) if report is not None else None
    try:
        for done, row in enumerate(rows, 1):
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


def audit(paths, report, *, jobs=None, scheduler=None, progress=None, files_per_task=None):
    """Audits every file under paths into report (.csv or .json): a row per
    entry of the walk, in its order, as ``vdafs audit`` writes it.
    jobs: local processes (default: the usable cores); scheduler: a Dask
    scheduler's address ("tcp://host:port") or a distributed.Client, to run
    one task per file on that cluster instead. progress(done, row), when
    given, is called after each row is written. files_per_task: the files
    one task works on (default: 16 on the local pool, 1 on Dask, where more
    spares the scheduler on an archive of many small files).

    Returns {"report": path, "rows": count, "status": {status: count}}.
    ValueError when the report is neither .csv nor .json, lies in a folder
    that is read, or two paths overlap."""
    if not hasattr(_vda, "audit_file"):
        raise RuntimeError("the audit is not available: this vda was built without the vdafs tool")
    paths = _path_list(paths)
    _report_is_json(os.fsdecode(os.fspath(report)))
    _refuse_overlaps(paths, os.fsdecode(os.fspath(report)), "the report")
    tasks = (((path,), None if kind == _FILE else _audit_row_of(path, kind, reason))
             for kind, path, _, reason in walk(paths))
    counts = _run(tasks, _audit_one, _audit_lost, report, _vda.audit_csv_header(), jobs, scheduler, progress,
                  files_per_task)
    return _summary(report, counts)


def convert(paths, out, to="step", *, jobs=None, scheduler=None, report=None, resume=True, progress=None,
            files_per_task=None):
    """Converts every file under paths into the folder out, to "step",
    "iges" or "vda", as ``vdafs convert-all`` does: a folder's tree is
    mirrored below out (several paths: each below out/its name), a .vda or
    .vdafs extension replaced by the format's (.step, .iges, .vda), any
    other name given it after its own; files of a folder that would share
    an output never do (the first in byte order keeps the name, the others
    keep their whole name before the format's extension). When resume is true, a file whose
    output is newer than itself is skipped, so that a stopped batch resumes.
    report (.csv or .json, optional) receives a row per entry; jobs,
    scheduler, progress and files_per_task as for audit.

    Returns {"report": path or None, "rows": count, "status": {status: count}}."""
    if to not in _FORMATS:
        raise ValueError(f"to is one of {', '.join(_FORMATS)}, not {to!r}")
    if not hasattr(_vda, "convert_file"):
        raise RuntimeError("conversion is not available: this vda was built without Open CASCADE")
    paths = _path_list(paths)
    out = os.fsdecode(os.fspath(out))
    _refuse_overlaps(paths, out, "the output folder")
    for path in paths:
        if _lies_within(os.path.realpath(path), os.path.realpath(out)):
            raise ValueError(f"{path} lies in the output folder {out}: an output could replace an input; "
                             "choose one outside it")
    if report is not None:
        _report_is_json(os.fsdecode(os.fspath(report)))
        _refuse_overlaps(paths, os.fsdecode(os.fspath(report)), "the report")
    # Several paths: each below a folder of its name, which must differ.
    below = {}
    if len(paths) > 1:
        for path in paths:
            name = os.path.basename(os.path.normpath(path))
            if name in below.values():
                raise ValueError(f"{path}: another path has the name {name}; their outputs would meet in {out}")
            below[path] = name

    since = time.time()

    def tasks():
        for root in paths:
            for kind, src, relative, reason, listed in _walk_root(root):
                dst = ""
                if kind == _FILE:
                    folder, name = os.path.split(src)
                    output, taken_by = _vda.convert_output_name(folder, name, to, listed.__contains__)
                    if not output:
                        # Never two inputs into one output: this one is named, not converted.
                        reason = (f"not converted: {taken_by}, beside it, has the names its output could take; "
                                  "rename one of them")
                        yield (src, "", to, bool(resume), since), _convert_row_of((src, "", to), "failed", reason)
                        continue
                    dst = os.path.join(out, below.get(root, ""), os.path.dirname(relative), output)
                args = (src, dst, to, bool(resume), since)
                yield args, None if kind == _FILE else _convert_row_of(args, kind, reason)

    counts = _run(tasks(), _convert_one, _convert_lost, report, _vda.convert_csv_header(), jobs, scheduler,
                  progress, files_per_task)
    return _summary(report, counts)


def _path_list(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsdecode(os.fspath(path)) for path in paths]


def _summary(report, counts):
    return {"report": None if report is None else os.fsdecode(os.fspath(report)), "rows": sum(counts.values()),
            "status": dict(sorted(counts.items()))}


# The rows of entries no task reads (a link, a folder that cannot be listed)
# and of files whose work stopped, rendered by the module as the tool's are.
def _audit_row_of(path, status, reason):
    return _vda.audit_row_of(path, status, reason)


def _convert_row_of(args, status, reason):
    src, dst, to = args[:3]
    return _vda.convert_row_of(src, dst, to, status, reason)


def _audit_lost(args, why):
    return _audit_row_of(args[0], "unreadable", "the work on this file stopped: " + why)


def _convert_lost(args, why):
    # What the stopped work left is never taken for an output.
    _remove_partial_folder(args[1])
    return _convert_row_of(args, "failed", "the conversion stopped: " + why)


def _remove_partial_folder(dst):
    _vda.remove_partial_folder(dst)


# --- python -m vda.batch --------------------------------------------------------

_STATUSES = {"audit": ("clean", "repairable", "problems", "unreadable", "skipped"),
             "convert": ("converted", "skipped", "failed", "unreadable")}


def main(argv=None):
    """The command line; returns the exit status: 0 when every file was
    clean (audit) or converted or skipped whole (convert), 1 when a row says
    otherwise (the report is whole all the same), 2 when the batch could
    not run."""
    parser = argparse.ArgumentParser(prog="python -m vda.batch",
                                     description="Audit or convert archives of VDA-FS files, locally or on Dask.")
    commands = parser.add_subparsers(dest="command", required=True)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("-j", "--jobs", type=int, help="local processes (default: the usable cores)")
    common.add_argument("--scheduler", metavar="ADDRESS", help="run on the Dask cluster of this scheduler, tcp://host:port")
    common.add_argument("--files-per-task", type=int, metavar="N",
                        help="files one task works on (default: 16 locally, 1 on Dask)")
    one = commands.add_parser("audit", parents=[common], help="a report row for every file")
    one.add_argument("paths", nargs="+", metavar="PATH")
    one.add_argument("--report", required=True, help="report.csv or report.json")
    two = commands.add_parser("convert", parents=[common], help="convert every file, mirroring the tree")
    two.add_argument("paths", nargs="+", metavar="PATH")
    two.add_argument("out", metavar="OUT")
    two.add_argument("--to", choices=list(_FORMATS), default="step")
    two.add_argument("--report", help="report.csv or report.json")
    two.add_argument("--no-resume", action="store_true", help="convert files whose output is newer too")
    args = parser.parse_args(argv)
    if args.jobs is not None and args.jobs < 1:
        parser.error("-j must be at least 1")
    if args.files_per_task is not None and args.files_per_task < 1:
        parser.error("--files-per-task must be at least 1")

    shown = sys.stderr.isatty()
    something_left_out = False

    def progress(done, row):
        nonlocal something_left_out
        status = row["status"]
        if args.command == "convert" and (status not in ("converted", "skipped") or row.get("left_out", 0) > 0 or
                                          (status == "skipped" and not row["target"])):
            print(("\r" if shown else "") + f"{parser.prog}: {row['source']}: {status}: {row['reason']}",
                  file=sys.stderr)
            something_left_out = something_left_out or row.get("left_out", 0) > 0
        if shown and done % 64 == 0:
            print(f"\r{args.command}: {done} rows", end="", file=sys.stderr, flush=True)

    try:
        if args.command == "audit":
            summary = audit(args.paths, args.report, jobs=args.jobs, scheduler=args.scheduler, progress=progress,
                            files_per_task=args.files_per_task)
        else:
            summary = convert(args.paths, args.out, to=args.to, jobs=args.jobs, scheduler=args.scheduler,
                              report=args.report, resume=not args.no_resume, progress=progress,
                              files_per_task=args.files_per_task)
    except (OSError, ValueError, RuntimeError) as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 2
    if shown:
        print("\r\033[K", end="", file=sys.stderr)
    counts = summary["status"]
    rows = summary["rows"]
    line = f"{rows} row{'' if rows == 1 else 's'}" + "".join(
        f", {counts.get(status, 0)} {status}" for status in _STATUSES[args.command])
    print(line + (f"; report {summary['report']}" if summary["report"] else ""))
    good = ("clean", "skipped") if args.command == "audit" else ("converted", "skipped")
    whole = all(status in good for status in counts) and not something_left_out
    return 0 if whole else 1


if __name__ == "__main__":
    # Run as vda.batch, not as __main__, so that tasks name their functions
    # where workers find them.
    from vda.batch import main as _main
    sys.exit(_main())
