"""The rows vda.batch gathers: vda._vda.audit_file and convert_file, the same rows
`vdafs audit` and `vdafs convert-all` write."""

import json
import os
import pathlib
import subprocess

import pytest

from vda import _vda
from helpers import EXAMPLES, records

needs_rows = pytest.mark.skipif(not hasattr(_vda, "audit_file"), reason="built without the vdafs tool: no rows")
needs_conversion = pytest.mark.skipif(not hasattr(_vda, "convert_file"),
                                      reason="built without Open CASCADE (libocct-*-dev): no conversion rows")
VDAFS = pathlib.Path(os.environ.get("VDA_BINARY_DIR", pathlib.Path(__file__).parents[2] / "build" / "default")) \
    / "tools" / "vdafs"


@needs_rows
def test_audit_file_gives_the_tools_row(tmp_path):
    folder = tmp_path / "parts"
    folder.mkdir()
    (folder / "clean.vda").write_bytes((EXAMPLES / "bracket.vda").read_bytes())
    (folder / "cut.vda").write_text(records("H = HEADER / 0", "C1 = CURVE / 1,0.,1.,2,0.,1.,", "H = END"))
    (folder / "free.vda").write_text("H = HEADER / 0\nP1 = POINT / 1.,2.,3.\nH = END\n")
    # A name that is no UTF-8 comes back as os.fsdecode gives it.
    (folder / os.fsdecode(b"caf\xe9.vda")).write_bytes(b"\x00\xff garbage")
    columns = _vda.audit_csv_header().split(",")
    if not VDAFS.exists():
        pytest.skip(f"no vdafs at {VDAFS} to compare with")
    report = tmp_path / "report.csv"
    subprocess.run([VDAFS, "audit", folder, "--report", report], check=False, capture_output=True)
    tool_lines = report.read_bytes().decode("utf-8", "surrogateescape").splitlines()
    assert tool_lines[0] == _vda.audit_csv_header()
    rows = [_vda.audit_file(os.path.join(folder, name)) for name in sorted(os.listdir(os.fsencode(folder)))
            for name in [os.fsdecode(name)]]
    assert [row["csv"] for row in rows] == tool_lines[1:]
    for row in rows:
        assert set(row) == set(columns) | {"csv", "json"}
        assert json.loads(row["json"])["status"] == row["status"]
    by_name = {os.path.basename(row["path"]): row for row in rows}
    assert [(n, by_name[n]["status"], by_name[n]["fix_repairs"]) for n in sorted(by_name)] == [
        (os.fsdecode(b"caf\xe9.vda"), "unreadable", False), ("clean.vda", "clean", False),
        ("cut.vda", "problems", False), ("free.vda", "repairable", True)]
    cut = by_name["cut.vda"]
    assert (cut["errors"], cut["first_problems"][0]["line"], cut["first_problems"][0]["code"]) == \
        (2, 2, "incomplete-statement")
    assert by_name["clean.vda"]["keywords"]["HEADER"] == 1


@needs_rows
@pytest.mark.parametrize("path, reason", [("missing.vda", "No such file or directory"), (".", "is a directory")])
def test_audit_file_never_raises_for_a_bad_path(tmp_path, path, reason):
    row = _vda.audit_file(os.fspath(tmp_path / path))
    assert (row["status"], row["reason"], row["size"], row["records"]) == ("unreadable", reason, 0, 0)


@needs_conversion
def test_convert_file_is_atomic_and_resumes(tmp_path):
    source = tmp_path / "in" / "part.vda"
    source.parent.mkdir()
    source.write_bytes((EXAMPLES / "holed_plate.vda").read_bytes())
    target = tmp_path / "out" / "deep" / "part.step"
    # What a stopped attempt at the same target left is removed first.
    leftover = target.parent / ".part.step.vdafs-partial"
    leftover.mkdir(parents=True)
    (leftover / "part.step").write_text("half a file")
    row = _vda.convert_file(os.fspath(source), os.fspath(target), "step")
    assert (row["status"], row["reason"], row["left_out"]) == ("converted", "", 0)
    assert row["csv"].split(",")[:5] == [os.fspath(source), os.fspath(target), "step", str(source.stat().st_size),
                                         "converted"]
    assert sorted(p.name for p in target.parent.iterdir()) == ["part.step"]
    assert target.read_text().endswith("END-ISO-10303-21;\n")
    assert _vda.convert_file(os.fspath(source), os.fspath(target), "step")["status"] == "skipped"
    assert _vda.convert_file(os.fspath(source), os.fspath(target), "step", resume=False)["status"] == "converted"
    assert _vda.convert_csv_header().split(",") == [k for k in json.loads(row["json"])]


@needs_conversion
@pytest.mark.parametrize("text, to, status, reason", [
    (None, "step", "unreadable", "No such file or directory"),
    ("", "step", "unreadable", "holds no VDA-FS record"),
    ("cut", "step", "failed", "the read reported an error at 2:"),
    ("clean", "obj", "failed", "converts to step, iges or vda, not obj"),
])
def test_convert_file_rows_say_why_nothing_was_written(tmp_path, text, to, status, reason):
    source = tmp_path / "part.vda"
    if text == "cut":
        source.write_text(records("H = HEADER / 0", "C1 = CURVE / 1,0.,1.,2,0.,1.,", "H = END"))
    elif text == "clean":
        source.write_bytes((EXAMPLES / "bracket.vda").read_bytes())
    elif text is not None:
        source.write_text(text)
    target = tmp_path / "out" / "part.step"
    row = _vda.convert_file(os.fspath(source), os.fspath(target), to)
    assert (row["status"], row["reason"][:len(reason)]) == (status, reason)
    assert not target.exists()
    assert not (tmp_path / "out").exists() or list((tmp_path / "out").iterdir()) == []
