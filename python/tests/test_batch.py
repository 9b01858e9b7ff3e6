"""vda.batch: audits and conversions of a generated archive on the local pool
and on a real Dask LocalCluster, with a worker killed mid-run."""

import collections
import csv
import json
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import vda
import vda.batch
from helpers import SOURCE_DIR

MAKE_ARCHIVE = SOURCE_DIR / "bench" / "make_archive.py"
PYTHON = os.environ.get("VDA_PYTHON", sys.executable)

pytestmark = pytest.mark.skipif(not hasattr(vda._vda, "audit_file"),
                                reason="vda was built without the vdafs tool: no audit rows")
needs_conversion = pytest.mark.skipif(not hasattr(vda._vda, "convert_file"),
                                      reason="vda was built without Open CASCADE: no conversion to test")


# --- the archive and what the reports must say of it ---------------------------

@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    root = tmp_path_factory.mktemp("batch") / "archive"
    subprocess.run([PYTHON, os.fspath(MAKE_ARCHIVE), os.fspath(root), "--files", "240", "--seed", "21"],
                   check=True, stdout=subprocess.DEVNULL)
    manifest = json.loads((root / "MANIFEST.json").read_text())
    return root, manifest


def expected_audit(root, manifest):
    """path -> status for every entry the walk meets."""
    expected = {os.fspath(root / e["path"]): e["audit"] for e in manifest["entries"]}
    expected[os.fspath(root / "MANIFEST.json")] = "unreadable"
    for link in manifest["links"]:
        expected[os.fspath(root / link["path"])] = "skipped"
    return expected


def walk_order(paths):
    # Name order within each folder, a folder's content at the folder's place.
    return sorted(paths, key=lambda path: path.split(os.sep))


def read_report(path):
    """The rows of a report; a CSV one begins with the module's header."""
    if str(path).endswith(".json"):
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    assert text.split("\n", 1)[0] in (vda._vda.audit_csv_header(), vda._vda.convert_csv_header())
    return list(csv.DictReader(text.splitlines()))


def assert_audit_report(report, root, manifest, summary):
    rows = read_report(report)
    paths = [row["path"] for row in rows]
    assert [p for p, n in collections.Counter(paths).items() if n > 1] == []
    expected = expected_audit(root, manifest)
    assert {row["path"]: row["status"] for row in rows} == expected
    assert paths == walk_order(paths)
    assert summary["rows"] == len(expected)
    assert summary["status"] == dict(sorted(collections.Counter(expected.values()).items()))
    links = [row for row in rows if row["status"] == "skipped"]
    assert all("symbolic link" in row["reason"] for row in links)
    # Nothing behind a link was read: no row for this script, none past the archive.
    assert not any(row["path"].startswith(os.fspath(root.parent) + os.sep) and
                   not row["path"].startswith(os.fspath(root) + os.sep) for row in rows)
    assert not any(os.path.basename(row["path"]) == "make_archive.py" for row in rows)
    assert_no_leftovers(report.parent, keep={report.name})


def expected_output(root, out, entry):
    # A .vda extension gives way to the format's; another name keeps its own.
    stem, extension = os.path.splitext(entry["path"])
    return out / ((stem if extension == ".vda" else entry["path"]) + ".step")


def assert_conversion(out, root, manifest, report, summary):
    rows = {row["source"]: row for row in read_report(report)}
    assert len(rows) == len(read_report(report)), "a file converted twice"
    expected = expected_audit(root, manifest)
    assert set(rows) == set(expected)
    written = set()
    for entry in manifest["entries"]:
        row = rows[os.fspath(root / entry["path"])]
        target = expected_output(root, out, entry)
        assert row["target"] == os.fspath(target)
        if entry["converts"]:
            assert row["status"] == "converted", row
            text = target.read_bytes()
            assert text.startswith(b"ISO-10303-21;") and text.rstrip().endswith(b"END-ISO-10303-21;"), target
            written.add(target)
        else:
            assert row["status"] in ("failed", "unreadable"), row
            assert not target.exists()
    for link in manifest["links"]:
        assert rows[os.fspath(root / link["path"])]["status"] == "skipped"
    # Every file in the output tree is a whole output: no temporary, no partial.
    present = {path for path in out.rglob("*") if not path.is_dir()}
    assert present == written
    assert not [path for path in out.rglob(".*")]
    assert summary["status"]["converted"] == len(written)


def assert_no_leftovers(folder, keep):
    assert sorted(p.name for p in folder.iterdir()) == sorted(keep)


# --- killing workers ---------------------------------------------------------------

def child_pids(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                children.append(int(entry))
    return children


def pool_worker_pids():
    """The processes of this process's local pools: children of its forkserver."""
    workers = []
    for child in child_pids(os.getpid()):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                if b"forkserver" in f.read():
                    workers += child_pids(child)
        except OSError:
            pass
    return workers


class KillOnce:
    """A progress callback that kills one worker once `after` rows are in."""

    def __init__(self, after, find_pids):
        self.after, self.find_pids, self.killed = after, find_pids, None

    def __call__(self, done, row):
        if self.killed is None and done >= self.after:
            pids = self.find_pids()
            assert pids, "no worker process to kill"
            self.killed = pids[0]
            os.kill(self.killed, signal.SIGKILL)


# --- the local pool ------------------------------------------------------------------

def test_audit_on_the_local_pool_lists_every_file_once_though_a_worker_dies(archive, tmp_path):
    root, manifest = archive
    report = tmp_path / "audit.json"
    kill = KillOnce(20, pool_worker_pids)
    summary = vda.batch.audit([root], report, jobs=3, progress=kill)
    assert kill.killed is not None
    assert summary["report"] == os.fspath(report)
    assert_audit_report(report, root, manifest, summary)
    assert not any(row["reason"].startswith("its worker") for row in read_report(report))


@needs_conversion
def test_conversion_on_the_local_pool_is_whole_though_a_worker_dies_and_resumes(archive, tmp_path):
    root, manifest = archive
    out, report = tmp_path / "out", tmp_path / "convert.csv"
    kill = KillOnce(30, pool_worker_pids)
    summary = vda.batch.convert([root], out, to="step", jobs=3, report=report, progress=kill)
    assert kill.killed is not None
    assert_conversion(out, root, manifest, report, summary)

    # A second run skips every output that is newer than its input.
    again = vda.batch.convert([root], out, jobs=2, report=report)
    rows = read_report(report)
    converted = sum(e["converts"] for e in manifest["entries"])
    assert again["status"]["skipped"] == converted + len(manifest["links"])
    assert {row["status"] for row in rows if row["reason"] == "the output is newer than the input"} == {"skipped"}


AUDIT_ONE, CONVERT_ONE = vda.batch._audit_one, vda.batch._convert_one


def crash_on_marked(*args):
    """A task that kills its own process on files named *crash*."""
    if "crash" in os.path.basename(args[0]):
        os.kill(os.getpid(), signal.SIGKILL)
    return AUDIT_ONE(*args) if len(args) == 1 else CONVERT_ONE(*args)


def convert_then_die_once(src, dst, *rest):
    """A conversion whose process dies after its output is in place, the
    first time only (a file beside the output remembers)."""
    row = CONVERT_ONE(src, dst, *rest)
    marker = dst + ".died"
    if not os.path.exists(marker):
        open(marker, "w").close()
        os.kill(os.getpid(), signal.SIGKILL)
    os.remove(marker)
    return row


# With a time limit, a file is worked on in a process of its own beside the
# pool's: its death is passed on to the pool's process, and recovered from
# the same way.
@pytest.mark.parametrize("timeout", [None, 60])
@pytest.mark.parametrize("run, status, stopped", [
    ("audit", "unreadable", "the work on this file stopped: "),
    ("convert", "failed", "the conversion stopped: "),
])
def test_a_file_that_kills_its_worker_twice_gets_a_row_and_the_batch_goes_on(tmp_path, monkeypatch, run, status,
                                                                             stopped, timeout):
    if run == "convert" and not hasattr(vda._vda, "convert_file"):
        pytest.skip("vda was built without Open CASCADE: no conversion to test")
    source = tmp_path / "in"
    source.mkdir()
    good = (SOURCE_DIR / "examples" / "holed_plate.vda").read_bytes()
    for name in ("a.vda", "b-crash.vda", "c.vda", "d.vda", "e-crash.vda", "f.vda"):
        (source / name).write_bytes(good)
    report = tmp_path / f"{run}.csv"
    if run == "audit":
        monkeypatch.setattr(vda.batch, "_audit_one", crash_on_marked)
        summary = vda.batch.audit([source], report, jobs=2, timeout=timeout)
        key = "path"
    else:
        monkeypatch.setattr(vda.batch, "_convert_one", crash_on_marked)
        summary = vda.batch.convert([source], tmp_path / "out", report=report, jobs=2, timeout=timeout)
        key = "source"
    rows = read_report(report)
    assert [os.path.basename(row[key]) for row in rows] == ["a.vda", "b-crash.vda", "c.vda", "d.vda",
                                                           "e-crash.vda", "f.vda"]
    for row in rows:
        if "crash" in row[key]:
            assert (row["status"], row["reason"]) == (status, stopped + "its worker process died twice while working on it")
        else:
            assert row["status"] in ("clean", "converted")
    assert summary["status"][status] == 2
    if run == "convert":
        assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["a.step", "c.step", "d.step", "f.step"]


@needs_conversion
def test_a_conversion_whose_worker_died_after_writing_is_converted_again_not_skipped(tmp_path, monkeypatch):
    source = tmp_path / "in"
    source.mkdir()
    (source / "plate.vda").write_bytes((SOURCE_DIR / "examples" / "holed_plate.vda").read_bytes())
    monkeypatch.setattr(vda.batch, "_convert_one", convert_then_die_once)
    report = tmp_path / "convert.csv"
    summary = vda.batch.convert([source], tmp_path / "out", report=report, jobs=1)
    assert summary["status"] == {"converted": 1}
    assert [row["status"] for row in read_report(report)] == ["converted"]
    assert [p.name for p in (tmp_path / "out").iterdir()] == ["plate.step"]


def test_a_batch_that_stops_leaves_the_old_report_and_no_temporary(archive, tmp_path):
    root, _ = archive
    report = tmp_path / "audit.csv"
    report.write_text("the report of last week\n")

    def stop(done, row):
        if done == 15:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vda.batch.audit([root], report, jobs=2, progress=stop)
    assert report.read_text() == "the report of last week\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["audit.csv"]


@pytest.mark.parametrize("call, message", [
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.txt"), "a report is .csv or .json"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.csv", jobs=0), "jobs must be at least 1"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.csv", files_per_task=0),
     "files_per_task must be at least 1"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "in" / "report.csv"), "the report .*/in/report.csv lies in"),
    (lambda tmp: vda.batch.audit([tmp / "in", tmp / "in" / "sub"], tmp / "report.csv"), "overlap"),
    (lambda tmp: vda.batch.convert([tmp / "in"], tmp / "out", to="dxf"), "to is one of step, iges, vda"),
    (lambda tmp: vda.batch.convert([tmp / "in"], tmp / "in" / "sub" / "out"), "the output folder .* lies in"),
    (lambda tmp: vda.batch.convert([tmp / "in", tmp / "sub"], tmp / "out", report=tmp / "in" / "r.csv"),
     "the report .*/in/r.csv lies in"),
    (lambda tmp: vda.batch.convert([tmp / "in" / "sub", tmp / "sub"], tmp / "out"), "another path has the name sub"),
    (lambda tmp: vda.batch.convert([tmp / "in" / "sub"], tmp / "in"), "an output could replace an input"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "sub"), "a report is .csv or .json"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "fifo.csv"),
     "fifo.csv: not a regular file, which a report replaces"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.csv", timeout=0),
     "timeout is a positive number of seconds, not 0"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.csv", timeout="2"),
     "timeout is a positive number of seconds, not '2'"),
    (lambda tmp: vda.batch.audit([tmp / "in"], tmp / "report.csv", timeout=True, scheduler="tcp://127.0.0.1:9"),
     "timeout is a positive number of seconds, not True"),
    (lambda tmp: vda.batch.convert([tmp / "in"], tmp / "out", timeout=-1.5),
     "timeout is a positive number of seconds, not -1.5"),
    (lambda tmp: vda.batch.convert([tmp / "in"], tmp / "out", timeout=float("nan")),
     "timeout is a positive number of seconds, not nan"),
    (lambda tmp: vda.batch.convert([tmp / "in"], tmp / "out", timeout=float("inf")),
     "timeout is a positive number of seconds, not inf"),
])
def test_wrong_arguments_say_so_and_write_nothing(tmp_path, call, message):
    for folder in ("in/sub", "sub"):
        (tmp_path / folder).mkdir(parents=True)
        (tmp_path / folder / "part.vda").write_bytes((SOURCE_DIR / "examples" / "bracket.vda").read_bytes())
    os.mkfifo(tmp_path / "fifo.csv")
    before = sorted(tmp_path.rglob("*"))
    with pytest.raises(ValueError, match=message):
        call(tmp_path)
    assert sorted(tmp_path.rglob("*")) == before


@needs_conversion
def test_vda_to_vda_into_its_own_folder_never_overwrites_the_input(tmp_path):
    part = tmp_path / "part.vda"
    part.write_bytes((SOURCE_DIR / "examples" / "bracket.vda").read_bytes())
    before = part.read_bytes()
    with pytest.raises(ValueError, match="lies in .*, which is read"):
        vda.batch.convert([tmp_path], tmp_path, to="vda", jobs=1)
    assert part.read_bytes() == before
    assert list(tmp_path.iterdir()) == [part]


# --- python -m vda.batch ------------------------------------------------------------

def run_batch(*args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(os.path.dirname(vda.__file__)),
                                                        os.environ.get("PYTHONPATH", "")]))
    return subprocess.run([PYTHON, "-m", "vda.batch", *map(os.fspath, args)], capture_output=True, text=True,
                          env=env, timeout=300)


def test_the_command_line_audits_and_says_what_it_found(archive, tmp_path):
    root, manifest = archive
    report = tmp_path / "audit.csv"
    result = run_batch("audit", root, "--report", report, "-j", "2")
    # Files with problems: the report is whole, the exit status says so.
    assert result.returncode == 1, result.stderr
    counts = collections.Counter(expected_audit(root, manifest).values())
    assert result.stdout.splitlines()[-1] == (
        f"{sum(counts.values())} rows, " +
        ", ".join(f"{counts[s]} {s}" for s in ("clean", "repairable", "problems", "unreadable", "skipped")) +
        f"; report {report}")
    assert "RuntimeWarning" not in result.stderr
    assert_audit_report(report, root, manifest, {"rows": sum(counts.values()), "status": dict(sorted(counts.items()))})


@needs_conversion
@pytest.mark.parametrize("to, status, written, said", [
    ("step", 0, "plate.step", ""),
    # IGES carries no assemblies: the group is left out, and the exit status says so.
    ("iges", 1, "plate.iges", "plate.vda: converted: left out: GROUP G1 at 55:1 (no-assemblies)"),
])
def test_the_command_line_converts(tmp_path, to, status, written, said):
    source = tmp_path / "in" / "sub"
    source.mkdir(parents=True)
    (source / "plate.vda").write_bytes((SOURCE_DIR / "examples" / "holed_plate.vda").read_bytes())
    result = run_batch("convert", tmp_path / "in", tmp_path / "out", "--to", to, "-j", "1")
    assert result.returncode == status, result.stderr
    assert result.stdout.splitlines()[-1] == "1 row, 1 converted, 0 skipped, 0 failed, 0 unreadable"
    assert (said in result.stderr) if said else result.stderr == ""
    assert [p.name for p in (tmp_path / "out" / "sub").iterdir()] == [written]


def built_vdafs():
    build = os.environ.get("VDA_BINARY_DIR")
    tool = os.path.join(build, "tools", "vdafs") if build else None
    if not tool or not os.path.isfile(tool):
        pytest.skip("the vdafs tool is not built (VDA_BINARY_DIR names no build tree)")
    return tool


def outcome_of(who, command, args, folder, report):
    """What `vdafs` (who == "tool") or `python -m vda.batch` said and wrote
    for command with args: exit status, standard output, its own lines on
    standard error (sorted) and the report, with folder's path as FOLDER."""
    if who == "tool":
        run = subprocess.run([built_vdafs(), "convert-all" if command == "convert" else "audit", *args],
                             capture_output=True, text=True, timeout=300)
    else:
        run = run_batch(command, *args)
    text = (folder / report).read_text(encoding="utf-8").replace(os.fspath(folder), "FOLDER")
    prefix = "vdafs: " if who == "tool" else "python -m vda.batch: "
    said = sorted(line[len(prefix):].replace(os.fspath(folder), "FOLDER")
                  for line in run.stderr.splitlines() if line.startswith(prefix))
    return run.returncode, run.stdout.replace(os.fspath(folder), "FOLDER"), said, text


@pytest.mark.parametrize("command, report", [("audit", "report.csv"), ("audit", "report.json"),
                                             ("convert", "report.csv")])
def test_the_same_report_and_exit_status_as_the_tool(archive, tmp_path, command, report):
    if command == "convert" and not hasattr(vda._vda, "convert_file"):
        pytest.skip("vda was built without Open CASCADE: no conversion to test")
    root, _ = archive
    results = {}
    for who in ("tool", "batch"):
        folder = tmp_path / who
        folder.mkdir()
        args = [root, "--report", folder / report, "-j", "2"]
        if command == "convert":
            args[1:1] = [folder / "OUT", "--to", "step"]
        results[who] = outcome_of(who, command, args, folder, report)
    assert results["batch"] == results["tool"]


def test_what_the_walk_does_not_read_gets_a_row_that_says_what_it_is(tmp_path):
    tree = tmp_path / "tree"
    (tree / "sub").mkdir(parents=True)
    part = (SOURCE_DIR / "examples" / "bracket.vda").read_bytes()
    (tree / "a.vda").write_bytes(part)
    (tree / "sub" / "b.vda").write_bytes(part)
    os.mkfifo(tree / "fifo.vda")  # opened, it would wait for a writer for ever
    os.symlink("a.vda", tree / "inside.vda")
    os.symlink("/", tree / "out")
    os.symlink("gone.vda", tree / "dangling.vda")
    report = tmp_path / "audit.csv"
    vda.batch.audit([tree], report, jobs=2)
    rows = [(os.path.relpath(r["path"], tree), r["status"], r["reason"]) for r in read_report(report)]
    assert rows == [
        ("a.vda", "clean", ""),
        ("dangling.vda", "skipped", "a symbolic link to gone.vda, which does not exist; not followed"),
        ("fifo.vda", "skipped", "a FIFO"),
        ("inside.vda", "skipped",
         "a symbolic link to a.vda inside the folder; not followed: its target is listed where it lies"),
        ("out", "skipped", "a symbolic link to / out of the folder; not followed"),
        (os.path.join("sub", "b.vda"), "clean", ""),
    ]
    tool = tmp_path / "tool.csv"
    subprocess.run([built_vdafs(), "audit", tree, "--report", tool], capture_output=True, timeout=60)
    assert tool.read_bytes() == report.read_bytes()


@needs_conversion
def test_inputs_that_would_share_an_output_each_get_their_own_as_the_tool_names_them(tmp_path):
    tree = tmp_path / "tree"
    tree.mkdir()
    part = (SOURCE_DIR / "examples" / "bracket.vda").read_bytes()
    for name in ("part", "part.vda", "part.VDA", "part.VDA.vda", "solo.VDA", ".vda"):
        (tree / name).write_bytes(part)
    os.symlink("part.vda", tree / "link.vda")
    reports = {}
    for who in ("batch", "tool"):
        out, report = tmp_path / f"{who}-out", tmp_path / f"{who}.csv"
        if who == "batch":
            summary = vda.batch.convert([tree], out, to="step", report=report, jobs=2)
            assert summary["status"] == {"converted": 5, "failed": 1, "skipped": 1}
        else:
            run = subprocess.run([built_vdafs(), "convert-all", tree, out, "--to", "step", "--report", report],
                                 capture_output=True, text=True, timeout=120)
            assert run.returncode == 1, run.stderr
        rows = {os.path.basename(r["source"]): (r["status"], os.path.relpath(r["target"], out) if r["target"] else "")
                for r in read_report(report)}
        assert rows == {
            "part": ("converted", "part.step"),
            "part.vda": ("converted", "part.vda.step"),
            "part.VDA": ("failed", ""),
            "part.VDA.vda": ("converted", "part.VDA.step"),
            "solo.VDA": ("converted", "solo.step"),
            ".vda": ("converted", ".vda.step"),
            "link.vda": ("skipped", ""),
        }
        assert sorted(p.name for p in out.iterdir()) == sorted(t for _, t in rows.values() if t)
        reports[who] = report.read_text(encoding="utf-8").replace(os.fspath(out), "OUT")
    assert reports["batch"] == reports["tool"]


def test_a_tree_deeper_than_the_recursion_limit_is_walked_whole(tmp_path):
    depth = sys.getrecursionlimit() + 100
    folder = tmp_path / "deep"
    below = os.fspath(folder)
    os.mkdir(below)
    for _ in range(depth):  # os.makedirs itself recurses
        below = os.path.join(below, "d")
        os.mkdir(below)
    leaf = os.path.join(below, "a.vda")
    with open(leaf, "wb") as out:
        out.write(b"not a part")
    (folder / "b.vda").write_bytes(b"not a part")
    try:
        entries = [(kind, os.path.relpath(path, folder)) for kind, path, _, _ in vda.batch.walk(folder)]
        assert entries == [("file", "b.vda"), ("file", os.path.relpath(leaf, folder))]
    finally:
        # Taken down here, bottom up: pytest's own clean-up recurses too.
        os.remove(leaf)
        while below != os.fspath(folder):
            os.rmdir(below)
            below = os.path.dirname(below)


@pytest.mark.parametrize("args, message", [
    (["audit", "x"], "the following arguments are required: --report"),
    (["audit", "x", "--report", "r.csv", "-j", "0"], "-j must be at least 1"),
    (["audit", "x", "--report", "r.xml"], "r.xml: a report is .csv or .json"),
    (["audit", "x", "--report", "r.csv", "--timeout", "0"], "argument --timeout: a positive number of seconds, not '0'"),
    (["audit", "x", "--report", "r.csv", "--timeout", "-1"], "argument --timeout: a positive number of seconds, not '-1'"),
    (["convert", "x", "out", "--timeout", "soon"], "argument --timeout: a positive number of seconds, not 'soon'"),
    (["convert", "x", "out", "--timeout", "nan"], "argument --timeout: a positive number of seconds, not 'nan'"),
])
def test_the_command_line_refuses_wrong_arguments(tmp_path, args, message):
    result = subprocess.run([PYTHON, "-m", "vda.batch", *args], capture_output=True, text=True, cwd=tmp_path,
                            env=dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vda.__file__))))
    assert result.returncode == 2
    assert message in result.stderr
    assert list(tmp_path.iterdir()) == []


# --- Dask -------------------------------------------------------------------------------

@pytest.fixture(scope="module")
def cluster():
    yield from started_cluster()


@pytest.fixture
def own_cluster():
    """A cluster of the test's own, for one that leaves its workers dying."""
    yield from started_cluster()


def started_cluster():
    try:
        import dask
        import distributed
    except ImportError as error:
        pytest.skip(f"Dask is not importable ({error}): python3-dask and python3-distributed run these tests")
    # Workers are processes of their own: they find vda where this process did.
    here = os.path.dirname(os.path.dirname(vda.__file__))
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (here, os.environ.get("PYTHONPATH")) if p)
    # A task whose worker dies is tried on another; one that killed two is lost.
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        local = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                         dashboard_address=":0")
        client = distributed.Client(local.scheduler_address)
        try:
            yield local, client
        finally:
            client.close()
            try:
                local.close(timeout=60)
            except TimeoutError:
                pass  # a worker still restarting after its last kill: its nanny goes with this process


@pytest.fixture(autouse=True)
def no_hang():
    """A batch that waits for ever (a cluster whose lost workers never come
    back) is stopped as if by ^C after five minutes: a failure, not a hang."""
    timer = threading.Timer(300, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.daemon = True
    timer.start()
    yield
    timer.cancel()


def dask_worker_pids(client):
    return lambda: sorted(client.run(os.getpid).values())


def wait_for_workers(client, count):
    deadline = time.monotonic() + 120
    while len(client.scheduler_info()["workers"]) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    assert len(client.scheduler_info()["workers"]) >= count, "the cluster's killed workers did not come back"


def where_to_run(request, where, cluster="cluster"):
    """The arguments that run a batch on a local pool of two processes
    (where == "local") or on the two workers of a Dask cluster fixture."""
    if where != "dask":
        return {"jobs": 2}
    local, client = request.getfixturevalue(cluster)
    wait_for_workers(client, 2)
    return {"scheduler": local.scheduler_address}


@pytest.mark.parametrize("files_per_task", [1, 8])
def test_audit_on_dask_lists_every_file_once_though_a_worker_dies(archive, cluster, tmp_path, files_per_task):
    root, manifest = archive
    local, client = cluster
    wait_for_workers(client, 2)
    report = tmp_path / "audit.csv"
    kill = KillOnce(20, dask_worker_pids(client))
    summary = vda.batch.audit([root], report, scheduler=local.scheduler_address, progress=kill,
                              files_per_task=files_per_task)
    assert kill.killed is not None
    assert_audit_report(report, root, manifest, summary)
    wait_for_workers(client, 2)
    assert kill.killed not in dask_worker_pids(client)()


@needs_conversion
def test_conversion_on_dask_is_whole_though_a_worker_dies(archive, cluster, tmp_path):
    root, manifest = archive
    local, client = cluster
    wait_for_workers(client, 2)
    out, report = tmp_path / "out", tmp_path / "convert.json"
    kill = KillOnce(30, dask_worker_pids(client))
    # Through a Client as well as through an address.
    summary = vda.batch.convert([root], out, to="step", scheduler=client, report=report, progress=kill)
    assert kill.killed is not None
    assert_conversion(out, root, manifest, report, summary)


# Three files to a task: the two beside the culprit are given up on with it,
# and get their rows when tried again on their own.
@pytest.mark.parametrize("files_per_task", [1, 3])
def test_a_file_that_kills_every_dask_worker_gets_a_row(own_cluster, tmp_path, monkeypatch, files_per_task):
    local, client = own_cluster
    wait_for_workers(client, 2)
    source = tmp_path / "in"
    source.mkdir()
    good = (SOURCE_DIR / "examples" / "bracket.vda").read_bytes()
    for name in ("a.vda", "b-crash.vda", "c.vda"):
        (source / name).write_bytes(good)
    monkeypatch.setattr(vda.batch, "_audit_one", crash_on_marked)
    report = tmp_path / "audit.json"
    summary = vda.batch.audit([source], report, scheduler=local.scheduler_address, files_per_task=files_per_task)
    rows = read_report(report)
    assert [(os.path.basename(r["path"]), r["status"]) for r in rows] == [
        ("a.vda", "clean"), ("b-crash.vda", "unreadable"), ("c.vda", "clean")]
    assert rows[1]["reason"] == "the work on this file stopped: every Dask worker that worked on it died"
    assert summary["status"] == {"clean": 2, "unreadable": 1}


# --- a time limit per file -------------------------------------------------------------

def make_slow(path):
    """A gigabyte that holds nothing, a hole in the file system (no disk
    taken): the audit and the conversion read it through for half a minute."""
    with open(path, "wb") as f:
        f.truncate(1 << 30)


def note_then_work(*args):
    """The task's own work, after noting in began.log beside the input
    folder that it began on the file; on a file named *crash*, it kills its
    own process instead; on one named *slow*, a conversion first leaves what
    one stopped while writing leaves: its working folder."""
    src = args[0]
    with open(os.path.join(os.path.dirname(os.path.dirname(src)), "began.log"), "a") as log:
        log.write(os.path.basename(src) + "\n")
    if "crash" in os.path.basename(src):
        os.kill(os.getpid(), signal.SIGKILL)
    if len(args) == 1:
        return AUDIT_ONE(*args)
    dst = args[1]
    if "slow" in os.path.basename(src):
        working = os.path.join(os.path.dirname(dst), "." + os.path.basename(dst) + ".vdafs-partial")
        os.makedirs(working)
        with open(os.path.join(working, os.path.basename(dst)), "w") as partial:
            partial.write("ISO-10303-21;\n")
    return CONVERT_ONE(*args)


QUICK = {"a.vda": "bracket.vda", "c.vda": "holed_plate.vda", "e.vda": None, "f.vda": "bracket.vda",
         "g.vda": "holed_plate.vda"}
SLOW = ("b-slow.vda", "d-slow.vda")  # with three files to a task: the middle of one, the head of the next


def write_quick_files(folder):
    folder.mkdir()
    for name, example in QUICK.items():
        (folder / name).write_bytes((SOURCE_DIR / "examples" / example).read_bytes() if example else b"not a part\n")


@pytest.mark.parametrize("run, where, files_per_task", [
    ("audit", "local", 3), ("convert", "local", 3),
    ("audit", "dask", 1), ("audit", "dask", 3), ("convert", "dask", 3),
])
def test_a_file_that_takes_longer_than_allowed_is_stopped_and_every_other_gets_its_row(request, tmp_path, monkeypatch,
                                                                                      run, where, files_per_task):
    if run == "convert" and not hasattr(vda._vda, "convert_file"):
        pytest.skip("vda was built without Open CASCADE: no conversion to test")
    where_args = where_to_run(request, where)
    source = tmp_path / "in"
    write_quick_files(source)

    def batch(report, out, **more):
        if run == "audit":
            return vda.batch.audit([source], report, files_per_task=files_per_task, **where_args, **more)
        return vda.batch.convert([source], out, report=report, files_per_task=files_per_task, **where_args, **more)

    # The rows of the quick files without a limit, then with the slow ones beside them and a limit.
    unlimited = batch(tmp_path / "unlimited.csv", tmp_path / "unlimited-out")
    for name in SLOW:
        make_slow(source / name)
    monkeypatch.setattr(vda.batch, "_audit_one" if run == "audit" else "_convert_one", note_then_work)
    summary = batch(tmp_path / "limited.csv", tmp_path / "out", timeout=1)

    key, status, stopped = (("path", "unreadable", "the work on this file stopped: ") if run == "audit" else
                            ("source", "failed", "the conversion stopped: "))
    rows = read_report(tmp_path / "limited.csv")
    assert [os.path.basename(row[key]) for row in rows] == sorted([*QUICK, *SLOW])
    before = {row[key]: row for row in read_report(tmp_path / "unlimited.csv")}
    for row in rows:
        if os.path.basename(row[key]) in SLOW:
            assert (row["status"], row["reason"]) == (status, stopped + "took longer than 1 s and was stopped")
        else:
            if run == "convert":
                row["target"] = row["target"].replace(os.fspath(tmp_path / "out"), os.fspath(tmp_path / "unlimited-out"))
            assert row == before[row[key]]
    # Every file was begun once: none stopped was run again, none after it in its task lost.
    began = (tmp_path / "began.log").read_text().split()
    assert sorted(began) == sorted([*QUICK, *SLOW])
    expected = collections.Counter(unlimited["status"])
    expected[status] += len(SLOW)
    assert summary["status"] == dict(sorted(expected.items()))
    assert summary["rows"] == len(QUICK) + len(SLOW)
    if run == "convert":
        # The outputs of the quick files, nothing of the stopped ones: no working folder left.
        assert sorted(p.name for p in (tmp_path / "out").iterdir()) == \
               sorted(p.name for p in (tmp_path / "unlimited-out").iterdir())
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["in", "began.log", "unlimited.csv", "limited.csv"] + (["out", "unlimited-out"] if run == "convert" else []))


# A file stopped for its time in the middle of a task, and after it in that
# task a file that kills its process: the task is lost, and its files are
# run again (on the pool, each alone; on Dask, elsewhere), but the stopped
# file is not: its row came back when it was stopped.
@pytest.mark.parametrize("where", ["local", "dask"])
def test_a_stopped_file_is_not_run_again_when_a_file_after_it_kills_the_task(request, tmp_path, monkeypatch, where):
    where_args = where_to_run(request, where, "own_cluster")
    source = tmp_path / "in"
    source.mkdir()
    good = (SOURCE_DIR / "examples" / "bracket.vda").read_bytes()
    for name in ("a.vda", "c-crash.vda", "d.vda"):
        (source / name).write_bytes(good)
    make_slow(source / "b-slow.vda")
    monkeypatch.setattr(vda.batch, "_audit_one", note_then_work)
    summary = vda.batch.audit([source], tmp_path / "audit.csv", files_per_task=4, timeout=1, **where_args)
    rows = [(os.path.basename(r["path"]), r["status"], r["reason"]) for r in read_report(tmp_path / "audit.csv")]
    died = ("its worker process died twice while working on it" if where == "local" else
            "every Dask worker that worked on it died")
    assert rows == [
        ("a.vda", "clean", ""),
        ("b-slow.vda", "unreadable", "the work on this file stopped: took longer than 1 s and was stopped"),
        ("c-crash.vda", "unreadable", "the work on this file stopped: " + died),
        ("d.vda", "clean", ""),
    ]
    assert summary["status"] == {"clean": 2, "unreadable": 2}
    began = collections.Counter((tmp_path / "began.log").read_text().split())
    assert (began["a.vda"], began["b-slow.vda"], began["d.vda"]) == (1, 1, 1)
    assert began["c-crash.vda"] >= 2


@pytest.mark.parametrize("command, report", [("audit", "report.csv"), ("audit", "report.json"),
                                             ("convert", "report.csv")])
def test_a_time_limit_gives_the_report_and_exit_status_of_the_tool(tmp_path, command, report):
    if command == "convert" and not hasattr(vda._vda, "convert_file"):
        pytest.skip("vda was built without Open CASCADE: no conversion to test")
    built_vdafs()  # skips unless the tool is built
    source = tmp_path / "in"
    write_quick_files(source)
    make_slow(source / SLOW[0])
    results = {}
    for who in ("tool", "batch"):
        folder = tmp_path / who
        folder.mkdir()
        # The batch's sixteen files to a task: the slow file in the middle of its task.
        args = [source, "--report", folder / report, "-j", "2", "--timeout", "1.5"]
        if command == "convert":
            args[1:1] = [folder / "OUT", "--to", "step"]
        results[who] = outcome_of(who, command, args, folder, report)
        if command == "convert":
            assert sorted(p.name for p in (folder / "OUT").iterdir()) == ["a.step", "c.step", "f.step", "g.step"]
    assert results["batch"] == results["tool"]
    assert results["tool"][0] == 1
    assert "took longer than 1.5 s and was stopped" in results["tool"][3]
