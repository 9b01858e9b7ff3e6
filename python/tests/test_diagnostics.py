"""File.check(): the read's diagnostics and the geometry checks, as the tool reports them."""

import json
import os
import pathlib
import subprocess

import pytest

import vda
from helpers import EXAMPLES, vda_text

FAULTY = vda_text(
    "C1 = CURVE / 1,0.,0.,1,5.,6.,7.",   # order 1: invalid geometry
    "P1 = POINT / 1.,2 .,3.",            # a blank inside a number
    "P1 = POINT / 1.,2.,3.",             # the name again
    "X = WHAT / 1",                      # an unknown keyword
    "S = ENDSET /",                      # no set open
    "G = GROUP / 1,NOWHERE",             # a name nothing declares
)


def test_each_problem_with_its_place_severity_and_code():
    found = vda.read(FAULTY).check()
    assert [(d.line, d.sequence, d.column, d.severity, d.code) for d in found] == [
        (3, 3, 0, "error", "invalid-geometry"),
        (4, 4, 16, "warning", "embedded-blank"),
        (5, 5, 0, "warning", "duplicate-name"),
        (6, 6, 0, "warning", "unknown-keyword"),
        (7, 7, 0, "warning", "endset-without-set"),
        (8, 8, 14, "warning", "unresolved-reference"),  # where the name is used
    ]
    geometry, _, duplicate, unknown, _, unresolved = found
    assert geometry.message == "CURVE C1: segment 1: order 1 outside 2 to 25"
    assert (geometry.name, geometry.keyword) == ("C1", "CURVE")
    assert (unknown.name, unknown.keyword) == ("X", "WHAT")
    assert unresolved.name == "NOWHERE"
    assert all(d.file == "<text>" for d in found)
    assert str(duplicate) == "<text>:5:1: warning: name P1 declared twice (the later POINT was renamed V3)"


def test_clean_examples_have_no_problems():
    for name in ("bracket.vda", "assembly.vda"):
        assert vda.read(EXAMPLES / name).check() == []


def test_edits_are_checked_too():
    f = vda.read(EXAMPLES / "bracket.vda")
    f["C1"].segments = [vda.CurveSegment(1.0, 0.0, [0, 1], [0, 0], [0, 0])]  # a decreasing interval
    (d,) = f.check()
    assert (d.code, d.severity, d.sequence, d.name) == ("invalid-geometry", "error", 30, "C1")
    new = f.add_curve("C2", [vda.CurveSegment(0.0, 1.0, [0], [0], [0])])
    assert [x.name for x in f.check()] == ["C1", "C2"] and f.check()[1].sequence == 0
    new.delete()
    assert len(f.check()) == 1


def _vdafs():
    build = os.environ.get("VDA_BINARY_DIR")
    tool = pathlib.Path(build) / "tools" / "vdafs" if build else None
    if not tool or not tool.is_file():
        pytest.skip("the vdafs tool is not built")
    return tool


def test_the_same_list_as_the_tool(tmp_path):
    path = tmp_path / "faulty.vda"
    path.write_text(FAULTY)
    run = subprocess.run([_vdafs(), "check", "--json", path], capture_output=True, text=True)
    tool = json.loads(run.stdout)
    mine = [{"file": d.file, "line": d.line, "sequence": d.sequence, "column": d.column, "severity": d.severity, "code": d.code,
             "message": d.message} for d in vda.read(path).check()]
    assert mine == tool
    text = subprocess.run([_vdafs(), "check", path], capture_output=True, text=True).stdout.splitlines()
    assert [str(d) for d in vda.read(path).check()] == text[:-1]
