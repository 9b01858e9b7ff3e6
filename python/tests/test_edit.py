"""Creating and editing entities, and writing the result back."""

import pytest

import vda
from helpers import EXAMPLES, vda_text


def seg(start, end, x, y, z):
    return vda.CurveSegment(start, end, x, y, z)


def build_every_keyword(f):
    """One entity of each keyword, referring to each other; returns nothing."""
    f.add_header("PART", version="2.0", sender_company="ACME", project="demo", linear_tolerance=0.02,
                 angular_tolerance=0.5)
    s = f.begin_set("SET")
    f.add_point("P1", 1.5, -2.0, 1e-7)
    f.add_pset("PS", [(0, 0, 0), (1, 2, 3), (4.5, 5.5, 6.5)])
    f.end_set()
    assert s.members == [f["P1"], f["PS"]]
    f.add_mdi("M", [(1, 1, 1), (2, 2, 2)], [(0, 0, 1), (0, 1, 0)])
    f.add_circle("CI", (5, 5, 0), 2.5, (1, 0, 0), (0, 1, 0), 0.0, 180.0)
    f.add_curve("C", [seg(0, 1, [0, 10], [0, 0], [0, 0]), seg(1, 2.5, [10, 0], [0, 5], [0, 0])])
    patches = [vda.SurfPatch(u0, u1, v0, v1, 2, 2, [u0, 1, 0, 0], [v0, 0, 1, 0], [0, 0, 0, 1])
               for (v0, v1) in ((0, 1), (1, 2)) for (u0, u1) in ((0, 1), (1, 3))]
    f.add_surf("S", 2, 2, patches)
    f.add_cons("K", "S", f["C"], 0.0, 2.0,
               [vda.ConsSegment(0, 1, [0, 1], [0, 0]), vda.ConsSegment(1, 2, [1, 0], [0, 1])])
    f.add_face("F", f["S"], [[vda.TrimmedCurve(f["K"], 0.0, 2.0)], [vda.TrimmedCurve(f["K"], 2.0, 1.0)]])
    side = vda.LinkedSurf(f["F"], [vda.TrimmedCurve(f["K"], 0.0, 1.0)])
    f.add_top("T", [vda.SurfacePair(side, vda.LinkedSurf(f["S"], [vda.TrimmedCurve(f["K"], 1.0, 2.0)]), 2)])
    f.add_group("G", ["P1", f["S"], f["CI"]])
    f.add_tmat("TM", [(0, -1, 0, 10), (1, 0, 0, 20), (0, 0, 1, 30)])
    f.add_tlist("TL", "TM", [f["F"], f["PS"]])


def check_every_keyword(f):
    assert [e.name for e in f if e.keyword != "ENDSET"] == [
        "PART", "SET", "P1", "PS", "M", "CI", "C", "S", "K", "F", "T", "G", "TM", "TL"]
    h = f.header
    assert (h.version, h.sender_company, h.project, h.linear_tolerance, h.angular_tolerance) == (
        "2.0", "ACME", "demo", 0.02, 0.5)
    assert h.receiver == "Unknown"
    assert f["SET"].members == [f["P1"], f["PS"]]
    assert f.entities("ENDSET")[0].begin_set_name == "SET"
    assert f["P1"].point == (1.5, -2.0, 1e-7)
    assert f["PS"].points == [(0, 0, 0), (1, 2, 3), (4.5, 5.5, 6.5)]
    assert f["M"].points == [(1, 1, 1), (2, 2, 2)] and f["M"].vectors == [(0, 0, 1), (0, 1, 0)]
    c = f["CI"]
    assert (c.centre, c.radius, c.plane_v, c.plane_w, c.start_angle, c.end_angle) == (
        (5, 5, 0), 2.5, (1, 0, 0), (0, 1, 0), 0, 180)
    assert f["C"].segments == [seg(0, 1, [0, 10], [0, 0], [0, 0]), seg(1, 2.5, [10, 0], [0, 5], [0, 0])]
    s = f["S"]
    assert (s.nu, s.nv) == (2, 2)
    assert [(p.u_start, p.u_end, p.v_start, p.v_end) for p in s.patches] == [
        (0, 1, 0, 1), (1, 3, 0, 1), (0, 1, 1, 2), (1, 3, 1, 2)]
    assert s.patch(1, 1).x == [1, 1, 0, 0] and s.patch(1, 1).y == [1, 0, 1, 0] and s.patch(0, 1).z == [0, 0, 0, 1]
    k = f["K"]
    assert (k.basis_surface, k.curve_3d, k.start, k.end) == (s, f["C"], 0, 2)
    assert [(x.u.tolist(), x.v.tolist()) for x in k.segments] == [([0, 1], [0, 0]), ([1, 0], [0, 1])]
    assert f["F"].basis_surface == s
    assert f["F"].boundaries == [[vda.TrimmedCurve(k, 0, 2)], [vda.TrimmedCurve(k, 2, 1)]]
    (pair,) = f["T"].surface_pairs
    assert pair.continuity == 2
    assert pair.first == vda.LinkedSurf(f["F"], [vda.TrimmedCurve(k, 0, 1)])
    assert pair.second == vda.LinkedSurf(s, [vda.TrimmedCurve(k, 1, 2)])
    assert f["G"].members == [f["P1"], s, f["CI"]]
    assert f["TM"].matrix == [(0, -1, 0, 10), (1, 0, 0, 20), (0, 0, 1, 30), (0, 0, 0, 1)]
    assert f["TL"].transform == f["TM"] and f["TL"].elements == [f["F"], f["PS"]]
    assert f.check() == []


def test_every_keyword_made_written_and_read_back(tmp_path):
    f = vda.File()
    build_every_keyword(f)
    check_every_keyword(f)
    path = tmp_path / "made.vda"
    f.write(path)
    assert path.read_text() == f.to_text()
    back = vda.read(path, strict=True)
    check_every_keyword(back)
    assert back.to_text() == f.to_text()


def test_edits_of_a_read_file_are_written(tmp_path):
    f = vda.read(EXAMPLES / "bracket.vda")
    f["P1"].point = (1, 2, 3)
    f["PS1"].points = [(9, 9, 9)]           # fewer points than before
    f["CI1"].radius = 12.5
    f["CI1"].plane_w = (0, 0, 1)
    f["CI1"].end_angle = 90
    f["C1"].segments = f["C1"].segments[:2]
    f["K1"].segments = f["K1"].segments[:2]
    f["K1"].end = 2.0
    f["K1"].curve_3d = None
    f["F1"].boundaries = [[vda.TrimmedCurve(f["K1"], 0.0, 2.0)]]
    f["G1"].members = [f["P2"]]
    f.header.receiver = "someone else"
    f["S1"].set_patches(1, 1, [vda.SurfPatch(0, 2, 0, 1, 2, 2, [0, 1, 0, 0], [0, 0, 1, 0], [5, 0, 0, 0])])
    path = tmp_path / "edited.vda"
    f.write(path)
    g = vda.read(path, strict=True)
    assert g["P1"].point == (1, 2, 3)
    assert g["PS1"].points == [(9, 9, 9)]
    assert (g["CI1"].radius, g["CI1"].plane_v, g["CI1"].plane_w, g["CI1"].end_angle) == (12.5, (1, 0, 0), (0, 0, 1), 90)
    assert g["C1"].num_segments == 2 and g["C1"].segments[1].end == 2.0
    assert (g["K1"].num_segments, g["K1"].end, g["K1"].curve_3d, g["K1"].basis_surface) == (2, 2.0, None, g["S1"])
    assert g["F1"].boundaries == [[vda.TrimmedCurve(g["K1"], 0.0, 2.0)]]
    assert g["G1"].members == [g["P2"]]
    assert g.header.receiver == "someone else" and g.header.sender_company == "libvda project"
    p = g["S1"].patch(0, 0)
    assert (p.u_end, p.z) == (2.0, [5, 0, 0, 0])
    # The set still holds what it held: membership comes from statement order.
    assert [e.name for e in g["SET1"].members] == ["P1", "P2", "PS1", "S1", "C1", "K1", "F1", "CI1"]


@pytest.mark.parametrize("statement, u, v", [
    ("S = SURF / 3,0,0.,1.,2.,3.,0.", [0, 1, 2, 3], [0]),
    ("S = SURF / 0,2,0.,1.,2.,3.", [0], [1, 2, 3]),
    ("S = SURF / 1,1,0.,1.,0.,1.,1,1,1.,2.,3.", [], []),
])
def test_a_grid_without_patches_shows_and_writes_its_breakpoints(statement, u, v):
    f = vda.read(vda_text(statement).encode(), strict=True)
    s = f["S"]
    assert (s.grid_breakpoints_u.tolist(), s.grid_breakpoints_v.tolist()) == (u, v)
    assert statement in f.to_text()
    if s.nu * s.nv == 0:  # counts set by the host keep nothing: the default patch's parameters
        s.set_patches(s.nu, s.nv, [])
        assert (s.grid_breakpoints_u.tolist(), s.grid_breakpoints_v.tolist()) == ([], [])
        assert "S = SURF / %d,%d,-1.79769313486D+308," % (s.nu, s.nv) in f.to_text()


def test_rename_moves_references_and_refuses_a_taken_name():
    f = vda.read(EXAMPLES / "bracket.vda")
    s = f["S1"]
    s.name = "PLATE"
    assert s.name == "PLATE" and f["PLATE"] == s and "S1" not in f
    assert f["F1"].basis_surface.name == "PLATE" and f["G1"].members[0] == s
    assert "PLATE,1,1,K1" in f.to_text().replace(" ", "")
    with pytest.raises(ValueError, match="already taken"):
        s.name = "P1"
    with pytest.raises(ValueError, match="empty"):
        s.name = ""
    with pytest.raises(TypeError):
        s.name = 5
    s.name = "PLATE"  # its own name: nothing happens
    assert s.name == "PLATE"


def test_delete_nulls_references_and_drops_the_statement():
    f = vda.read(EXAMPLES / "bracket.vda")
    k = f["K1"]
    k.delete()
    assert len(f) == 11 and "K1" not in f and not k.alive
    assert f["F1"].boundaries[0][0].basis_curve is None
    del f["CI1"]
    f.remove(f["P2"])
    assert f["G1"].members == [f["S1"], f["F1"], None]
    text = f.to_text()
    assert "K1" not in text and "CI1" not in text and "POINT / 100." not in text
    g = vda.read(text)
    assert g["G1"].members == [g["S1"], g["F1"], None]  # the count holds, the member reads back as none
    with pytest.raises(KeyError):
        del f["CI1"]
    with pytest.raises(ValueError, match="another file"):
        g.remove(f["P1"])


def test_precisions_of_a_write():
    f = vda.File()
    f.add_point("P", 123.456789, 1.0 / 3.0, -2e-9)
    f.add_curve("C", [seg(0.0, 1.0 / 3.0, [0.123456789, 1], [0, 0], [0, 0])])
    default = f.to_text()
    # Coordinates of points in the geometric precision; breakpoints and
    # coefficients in the parametric one.
    assert "P = POINT / 123.4568,0.3333333,-2.D-009 " in default
    assert "C = CURVE / 1,0.,0.333333333333,2,0.123456789,1.," in default
    coarse = f.to_text(geometric_precision=3, parametric_precision=4)
    assert "P = POINT / 123.,0.333,-2.D-009 " in coarse
    assert "C = CURVE / 1,0.,0.3333,2,0.1235,1.," in coarse
    assert f.to_text() == default  # the options come back after each write
    wide = vda.read(f.to_text(geometric_precision=17))
    assert wide["P"].point == (123.456789, 1.0 / 3.0, -2e-9)
    with pytest.raises(ValueError, match="geometric_precision"):
        f.to_text(geometric_precision=0)
    with pytest.raises(ValueError, match="parametric_precision"):
        f.write("/nonexistent/x.vda", parametric_precision=10000)


def test_a_statement_that_cannot_read_back_raises_after_writing(tmp_path):
    f = vda.read(EXAMPLES / "bracket.vda")
    f["P1"].name = "A=B"
    path = tmp_path / "out.vda"
    with pytest.raises(vda.WriteError, match=r"Entity A=B \(POINT\) was not written faithfully") as e:
        f.write(path)
    assert e.value.file == str(path)
    assert path.read_text().count("\n") > 30  # the rest is there
    with pytest.raises(OSError):
        vda.File().write(tmp_path / "no" / "such" / "dir.vda")


def test_names_automatic_and_taken():
    f = vda.File()
    p = f.add_point(None, 0, 0, 0)
    assert p.name.startswith("V")
    with pytest.raises(ValueError, match="already taken"):
        f.add_point(p.name, 1, 1, 1)
    assert len(f) == 1
    with pytest.raises(ValueError, match="empty"):
        f.add_point("", 1, 1, 1)


def test_bad_arguments_are_refused_before_anything_is_made():
    f = vda.read(EXAMPLES / "bracket.vda")
    other = vda.read(EXAMPLES / "assembly.vda")
    n = len(f)
    cases = [
        (TypeError, lambda: f.add_pset("X", [(1, 2, 3), "abc"])),
        (ValueError, lambda: f.add_pset("X", [(1, 2)])),
        (TypeError, lambda: f.add_pset("X", 5)),
        (ValueError, lambda: f.add_mdi("X", [(1, 2, 3)], [])),
        (ValueError, lambda: f.add_curve("X", [seg(0, 1, [0, 1], [0, 1], [0, 1]), seg(2, 3, [0, 1], [0, 1], [0, 1])])),
        (TypeError, lambda: f.add_curve("X", [(0, 1)])),
        (ValueError, lambda: f.add_surf("X", 2, 1, [vda.SurfPatch(0, 1, 0, 1, 1, 1, [0], [0], [0])])),
        (ValueError, lambda: f.add_surf("X", 2, 1, [vda.SurfPatch(0, 1, 0, 1, 1, 1, [0], [0], [0]),
                                                    vda.SurfPatch(1, 2, 0, 2, 1, 1, [0], [0], [0])])),
        (KeyError, lambda: f.add_group("X", ["NOPE"])),
        (ValueError, lambda: f.add_group("X", [other["SA"]])),
        (TypeError, lambda: f.add_group("X", [3])),
        (ValueError, lambda: f.add_face("X", other["SA"], [])),
        (ValueError, lambda: f.add_tmat("X", [(1, 0, 0, 0)])),
        (TypeError, lambda: vda.File().add_header("X", colour="red")),
        (ValueError, lambda: f.add_header("X")),  # there is one already
        (ValueError, lambda: f.end_set()),
    ]
    for error, make in cases:
        with pytest.raises(error):
            make()
    assert len(f) == n
    with pytest.raises(ValueError):
        vda.CurveSegment(0, 1, [0, 1], [0], [0, 1])
    with pytest.raises(ValueError):
        vda.SurfPatch(0, 1, 0, 1, 2, 2, [0], [0], [0])
    with pytest.raises(ValueError):
        vda.ConsSegment(0, 1, [0, 1], [0])
    with pytest.raises(TypeError):
        vda.TrimmedCurve("K1", 0, 1)
    with pytest.raises(ValueError, match="another file"):
        f["F1"].boundaries = [[vda.TrimmedCurve(other["KA"], 0, 1)]]
    with pytest.raises(ValueError):
        f["M1" if "M1" in f else "PS1"].points = [(1, 2, 3, 4)]


def test_numpy_arrays_as_arguments():
    np = pytest.importorskip("numpy")
    f = vda.File()
    pts = np.arange(12, dtype=np.float64).reshape(4, 3)
    ps = f.add_pset("PS", pts)
    assert np.array_equal(np.asarray(ps.points), pts)
    ps.points = pts[::2]                                 # not contiguous
    assert ps.points == [(0, 1, 2), (6, 7, 8)]
    ps.points = pts.astype(np.float32)[:1]               # another dtype
    assert ps.points == [(0, 1, 2)]
    s = vda.CurveSegment(0, 1, np.array([1.0, 2.0]), [3, 4], np.zeros(2))
    assert s.x == [1, 2] and s.z == [0, 0]
    f.add_tmat("T", np.eye(4))
    assert np.array_equal(np.asarray(f["T"].matrix), np.eye(4))


def test_sets_nest_and_read_back():
    f = vda.File()
    outer = f.begin_set("OUTER")
    f.add_point("A", 0, 0, 0)
    inner = f.begin_set("INNER")
    f.add_point("B", 0, 0, 0)
    f.end_set()
    f.add_point("C", 0, 0, 0)
    f.end_set()
    f.add_point("D", 0, 0, 0)
    assert [e.name for e in outer.members] == ["A", "INNER", "C"]
    assert [e.name for e in inner.members] == ["B"]
    g = vda.read(f.to_text())
    assert [e.name for e in g["OUTER"].members] == ["A", "INNER", "C"]
    assert [e.name for e in g["INNER"].members] == ["B"]
    assert g.check() == []


def test_a_file_without_header_is_written_with_a_default_one():
    f = vda.File()
    f.add_point("P", 1, 2, 3)
    g = vda.read(f.to_text())
    assert g.header.name == "LIBVDA_DEFAULT_HEADER" and g.header.version == "Unknown"
    assert g["P"].point == (1, 2, 3)


def test_new_entities_land_in_their_own_file():
    first = vda.File()
    second = vda.read(EXAMPLES / "bracket.vda")  # made after: the library's current file
    p = first.add_point("NEW", 1, 2, 3)
    assert p.file is first and "NEW" in first and "NEW" not in second
    assert len(first) == 1 and len(second) == 12
    # Replacing a list builds in a private file: neither file grows.
    second["PS1"].points = [(1, 1, 1)]
    assert len(first) == 1 and len(second) == 12
