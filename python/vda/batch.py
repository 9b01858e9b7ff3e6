"""Auditing and converting whole archives of VDA-FS files, on a local process
pool or a Dask cluster.

    import vda.batch

    summary = vda.batch.audit(["/archive"], "report.csv")
    summary = vda.batch.convert(["/archive"], "/migrated", to="step", report="convert.json")
    summary = vda.batch.audit(["/archive"], "report.csv", scheduler="tcp://10.0.0.1:8786")

From a shell, as ``vdafs audit`` and ``vdafs convert-all`` on one machine:
``python -m vda.batch audit PATH... --report R [-j N] [--scheduler ADDRESS]`` and
``python -m vda.batch convert PATH... OUT --to step [--report R] [-j N] [--scheduler ADDRESS]``,
each with ``[--timeout SECONDS]``.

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

A time limit per file (``timeout=SECONDS``, ``--timeout SECONDS``; none
unless given) keeps one file from stalling a batch, as the tool's does: a
file still worked on after that long is stopped, its process killed, and
gets the tool's row (audit: "unreadable"; convert: "failed", no output; the
reason "... stopped: took longer than N s and was stopped"); every other
file gets its row as without the limit, in walk order. The limit is kept
where the task runs, on the local pool as on Dask: each file is worked on in
a process of its own beside the task's, kept from file to file and replaced
after a stop. A task that stopped a file comes back with the rows so far and
the files after it are handed out again, so that a stopped file is never run
twice, though the task be retried. The limit counts the file's work, not the
start of that process.
"""

import argparse
import collections
import concurrent.futures
import json
import math
import multiprocessing
import numbers
import os
import pickle
import select
import signal
import stat
import subprocess
import sys
import tempfile
import threading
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


# --- a time limit per file ----------------------------------------------------------

def _work_on(work, chunk, seconds=None, lost=None):
    """The rows of work(*args) for each args of chunk, where the task runs.
    With a limit of seconds per file, each file is worked on in a process
    of its own (see _TimedRunner); a file that takes longer gets
    lost(args, ...) as its row and ends the list, and the caller hands out
    the files after it again: the row of a file that was stopped is back
    with the caller before anything else can go wrong, so that no retry of
    the task (a pool or a Dask worker that dies later) runs that file again."""
    if seconds is None:
        return [work(*args) for args in chunk]
    rows = []
    for args in chunk:
        runner = getattr(_runners, "runner", None)
        if runner is None or not runner.alive():
            runner = _runners.runner = _TimedRunner()
        row = runner.run(work, args, seconds)
        if row is _TOOK_TOO_LONG:
            _runners.runner = None
            rows.append(lost(args, _vda.overtime_reason(seconds)))
            break
        rows.append(row)
    return rows


_runners = threading.local()   # a Dask worker runs a task per thread: each its own runner
_TOOK_TOO_LONG = object()


class _TimedRunner:
    """A Python process, started on the first file with a time limit and
    kept for the next ones, that works on one file at a time: a file that
    takes longer than allowed costs this process (killed, and replaced on the
    next file), never the pool's process or the Dask worker that asked.
    A fresh interpreter, not a fork: a Dask worker holds threads and may not
    have children of multiprocessing's (it is a daemon). The clock starts
    when the runner has the file's task in hand, so starting the runner
    never counts against the file."""

    # How long a runner may take to start and to take a task: past that it
    # is broken, which is no file's fault.
    STARTING = 120.0

    def __init__(self):
        code = ("import json, sys; sys.path[:] = json.loads(sys.argv[1]); "
                "from vda.batch import _serve_timed_files; _serve_timed_files()")
        self.process = subprocess.Popen([sys.executable, "-c", code, json.dumps(sys.path)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def alive(self):
        return self.process.poll() is None

    def run(self, work, args, seconds):
        """The row of work(*args), or _TOOK_TOO_LONG after killing the
        process when the file took longer than seconds."""
        message = pickle.dumps((work, args, seconds))
        try:
            self.process.stdin.write(len(message).to_bytes(8, "little") + message)
            self.process.stdin.flush()
            began = _read_exactly(self.process.stdout.fileno(), 1, time.monotonic() + self.STARTING)
        except (OSError, EOFError) as error:
            self.stop()
            raise RuntimeError(f"the process that works on files with a time limit did not start: {error}") from None
        if began is None:
            self.stop()
            raise RuntimeError("the process that works on files with a time limit did not start: "
                               f"no answer in {self.STARTING:g} s")
        deadline = time.monotonic() + min(seconds, 1e9)
        fd = self.process.stdout.fileno()
        try:
            size = _read_exactly(fd, 8, deadline)
            answer = None if size is None else _read_exactly(fd, int.from_bytes(size, "little"), deadline)
        except EOFError:
            answer = _TOOK_TOO_LONG if time.monotonic() >= deadline else None
            if answer is None:
                # The file killed this process: the death is passed on as
                # the task's own, so that the pool and Dask recover as from
                # any worker that died on a file (run it again alone, give
                # up on it the second time).
                os.kill(os.getpid(), signal.SIGKILL)
        if answer is None or answer is _TOOK_TOO_LONG:
            self.stop()
            return _TOOK_TOO_LONG
        kind, value = pickle.loads(answer)
        if kind == "error":
            raise value
        return value

    def stop(self):
        # Killed and waited for before a row is made, so that nothing of the
        # file's work goes on after its partial output is removed.
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


def _read_exactly(fd, size, deadline):
    """size bytes from fd; None when the deadline passes first, EOFError
    when fd ends first."""
    data = bytearray()
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    while len(data) < size:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        if not poller.poll(min(math.ceil(left * 1000), 60 * 1000)):
            continue
        chunk = os.read(fd, size - len(data))
        if not chunk:
            raise EOFError("the process ended")
        data += chunk
    return bytes(data)


def _serve_timed_files():
    """The runner's loop: a task in, a byte that says it began, its answer
    out, until its input ends."""
    answers = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)   # what the work prints goes where a worker's goes, not into the answers
    signal.signal(signal.SIGINT, signal.SIG_IGN)   # ^C is for the process that asked; it stops this one
    tasks = sys.stdin.buffer
    while True:
        size = tasks.read(8)
        if len(size) < 8:
            return
        work, args, seconds = pickle.loads(tasks.read(int.from_bytes(size, "little")))
        answers.write(b"B")
        answers.flush()
        # Should the process that asked be gone, nobody stops this one: it
        # stops itself well after the time allowed.
        signal.setitimer(signal.ITIMER_REAL, 2 * min(seconds, 1e9) + 10)
        try:
            answer = ("row", work(*args))
        except Exception as error:  # noqa: BLE001 - raised again where the task runs
            answer = ("error", error)
        signal.setitimer(signal.ITIMER_REAL, 0)
        try:
            message = pickle.dumps(answer)
        except Exception as error:  # noqa: BLE001 - an exception that does not pickle
            message = pickle.dumps(("error", RuntimeError(f"{answer[1]!r} ({error})")))
        answers.write(len(message).to_bytes(8, "little") + message)
        answers.flush()


def _seconds_allowed(timeout):
    """timeout as a float, None for no limit; ValueError unless it is a
    positive number (finite, as the tool takes it)."""
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or not 0 < timeout < math.inf:
        raise ValueError(f"timeout is a positive number of seconds, not {timeout!r}")
    return float(timeout)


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


def _local_rows(tasks, work, jobs, lost, files_per_task=16, seconds=None):
    """Yields the rows of tasks in their order. A task is (args, row): row
    is None for work(*args) to be run on a pool of jobs processes, a few
    files to a pool task (what a pool costs per task outweighs a small
    file's work), at most 4 pool tasks per process between the walk and the
    report. lost(args, why) makes the row of a file whose work stopped.
    seconds: the limit per file (None: none); a pool task that stopped a
    file comes back early, and the files after it go to the pool again."""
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
            running[pool.submit(_work_on, work, chunk_args, seconds, lost)] = (indexes, pool)
        except concurrent.futures.process.BrokenProcessPool:
            # A process died since the last look: its files come back
            # through wait; these go to a new pool.
            pool.shutdown(wait=False)
            pool = new_pool(jobs)
            running[pool.submit(_work_on, work, chunk_args, seconds, lost)] = (indexes, pool)

    try:
        while True:
            new = tasks_in_window.take()
            for start in range(0, len(new), chunk):
                to_pool(new[start:start + chunk])
            while alone and len(singles) < jobs:
                index = alone.popleft()
                single = new_pool(1)
                singles.add(single)
                running[single.submit(_work_on, work, [arguments[index]], seconds, lost)] = ([index], single)
            yield from tasks_in_window.ready_rows()
            if not running:
                if tasks_in_window.exhausted and not alone:
                    return
                continue
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            pool_broke = False
            after_a_stop = []   # the files of pool tasks that came back early
            for future in done:
                indexes, executor = running.pop(future)
                was_alone = executor in singles
                if was_alone:
                    singles.discard(executor)
                    executor.shutdown(wait=False)
                error = future.exception()
                if error is None:
                    rows = future.result()
                    for index, row in zip(indexes, rows):
                        finished[index] = row
                        del deaths[index]
                    if len(rows) < len(indexes):
                        after_a_stop.append(indexes[len(rows):])
                    continue
                for index in indexes:
                    if isinstance(error, concurrent.futures.process.BrokenProcessPool):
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
            for indexes in after_a_stop:
                to_pool(indexes)
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        for single in singles:
            single.shutdown(wait=True, cancel_futures=True)


# --- Dask -------------------------------------------------------------------------------

def _dask_rows(tasks, work, scheduler, lost, files_per_task=1, seconds=None):
    """As _local_rows, on the cluster of scheduler (an address or a
    distributed.Client): files_per_task files to a Dask task, one by
    default, only the rows gathered. A task the scheduler gave up on
    (KilledWorker: the workers it ran on died) may have died beside the file
    that killed them: each of its files is tried once more on its own, one
    such task at a time, and gets a row that says so the second time.
    seconds: the limit per file, kept where the task runs (a worker's task
    cannot be stopped from outside, its runner can); a task that stopped a
    file comes back early, and the files after it become a task again."""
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
        after_a_stop = []               # the files of tasks that came back early
        pending = distributed.as_completed(loop=client.loop)

        def submit(chunks, keys):
            # One message for many tasks: the scheduler's cost per task is
            # what limits a cluster on small files.
            futures = client.map(_work_on, [work] * len(chunks),
                                 [[arguments[index] for index in chunk] for chunk in chunks],
                                 [seconds] * len(chunks), [lost] * len(chunks), key=keys, pure=False)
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

        def take(indexes, rows):
            for index, row in zip(indexes, rows):
                given_up.discard(index)
                finished[index] = row
            if len(rows) < len(indexes):
                # Its first index is inside a task of the batch, never the
                # first of one: the key is new.
                after_a_stop.append(indexes[len(rows):])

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
                take(indexes, rows)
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
                take(indexes_of.pop(future.key), results[i])
            for future in done:
                if future.key in indexes_of:
                    settle(future, indexes_of.pop(future.key))
            if after_a_stop:
                submit(after_a_stop, [f"vda-{name}-{batch}-{rest[0]}" for rest in after_a_stop])
                after_a_stop.clear()
            done = good = results = None
            fill()
    finally:
        if own_client:
            client.close()


# --- audit and convert ----------------------------------------------------------

def _run(tasks, work, lost, report, header, jobs, scheduler, progress, files_per_task, seconds):
    if report is not None:
        _report_is_json(os.fsdecode(os.fspath(report)))
    if files_per_task is not None and int(files_per_task) < 1:
        raise ValueError("files_per_task must be at least 1")
    if scheduler is not None:
        rows = _dask_rows(tasks, work, scheduler, lost, int(files_per_task or 1), seconds)
    else:
        jobs = _usable_cores() if jobs is None else int(jobs)
        if jobs < 1:
            raise ValueError("jobs must be at least 1")
        rows = _local_rows(tasks, work, jobs, lost, int(files_per_task or 16), seconds)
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


def audit(paths, report, *, jobs=None, scheduler=None, progress=None, files_per_task=None, timeout=None):
    """Audits every file under paths into report (.csv or .json): a row per
    entry of the walk, in its order, as ``vdafs audit`` writes it.
    jobs: local processes (default: the usable cores); scheduler: a Dask
    scheduler's address ("tcp://host:port") or a distributed.Client, to run
    one task per file on that cluster instead. progress(done, row), when
    given, is called after each row is written. files_per_task: the files
    one task works on (default: 16 on the local pool, 1 on Dask, where more
    spares the scheduler on an archive of many small files). timeout: the
    seconds one file may take (default: no limit), as ``vdafs audit
    --timeout``: the work on a file that takes longer is stopped (its
    process killed) and its row is "unreadable", "the work on this file
    stopped: took longer than N s and was stopped"; the files around it go
    on. Each file is then worked on in a process of its own beside the one
    that runs the task, kept for the next file and replaced after a stop.

    Returns {"report": path, "rows": count, "status": {status: count}}.
    ValueError when the report is neither .csv nor .json, lies in a folder
    that is read, two paths overlap, or timeout is not a positive number."""
    if not hasattr(_vda, "audit_file"):
        raise RuntimeError("the audit is not available: this vda was built without the vdafs tool")
    seconds = _seconds_allowed(timeout)
    paths = _path_list(paths)
    _report_is_json(os.fsdecode(os.fspath(report)))
    _refuse_overlaps(paths, os.fsdecode(os.fspath(report)), "the report")
    tasks = (((path,), None if kind == _FILE else _audit_row_of(path, kind, reason))
             for kind, path, _, reason in walk(paths))
    counts = _run(tasks, _audit_one, _audit_lost, report, _vda.audit_csv_header(), jobs, scheduler, progress,
                  files_per_task, seconds)
    return _summary(report, counts)


def convert(paths, out, to="step", *, jobs=None, scheduler=None, report=None, resume=True, progress=None,
            files_per_task=None, timeout=None):
    """Converts every file under paths into the folder out, to "step",
    "iges" or "vda", as ``vdafs convert-all`` does: a folder's tree is
    mirrored below out (several paths: each below out/its name), a .vda or
    .vdafs extension replaced by the format's (.step, .iges, .vda), any
    other name given it after its own; files of a folder that would share
    an output never do (the first in byte order keeps the name, the others
    keep their whole name before the format's extension). When resume is true, a file whose
    output is newer than itself is skipped, so that a stopped batch resumes.
    report (.csv or .json, optional) receives a row per entry; jobs,
    scheduler, progress, files_per_task and timeout as for audit, a file
    stopped for its time getting the row "failed", "the conversion stopped:
    took longer than N s and was stopped", and no output (what it had
    written is removed).

    Returns {"report": path or None, "rows": count, "status": {status: count}}."""
    if to not in _FORMATS:
        raise ValueError(f"to is one of {', '.join(_FORMATS)}, not {to!r}")
    seconds = _seconds_allowed(timeout)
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
                  progress, files_per_task, seconds)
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


def _timeout_argument(text):
    try:
        return _seconds_allowed(float(text))
    except ValueError:
        raise argparse.ArgumentTypeError(f"a positive number of seconds, not {text!r}") from None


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
    common.add_argument("--timeout", type=_timeout_argument, metavar="SECONDS",
                        help="seconds one file may take; one that takes longer is stopped and its row says so "
                             "(no limit unless given)")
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
                            files_per_task=args.files_per_task, timeout=args.timeout)
        else:
            summary = convert(args.paths, args.out, to=args.to, jobs=args.jobs, scheduler=args.scheduler,
                              report=args.report, resume=not args.no_resume, progress=progress,
                              files_per_task=args.files_per_task, timeout=args.timeout)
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
