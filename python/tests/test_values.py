"""The values of every keyword, as the example files and small texts hold them."""

import pytest

import vda
from helpers import EXAMPLES, vda_text


@pytest.fixture(scope="module")
def bracket():
    with vda.read(EXAMPLES / "bracket.vda") as f:
        yield f


@pytest.fixture(scope="module")
def assembly():
    with vda.read(EXAMPLES / "assembly.vda") as f:
        yield f


def test_header_fields(bracket):
    h = bracket.header
    assert isinstance(h, vda.Header) and h.name == "PART1"
    assert (h.version, h.sender_company, h.sender_contact, h.sender_telephone, h.sender_address) == (
        "2.0", "libvda project", "libvda developers", "none", "none")
    assert (h.generating_system, h.creation_date, h.sending_file_name) == ("libvda examples", "2026-12-22", "bracket.vda")
    assert (h.project, h.part_description, h.variants, h.confidentiality, h.effective_date) == (
        "examples", "flat bracket plate with points and edges", "none", "public", "2026-12-22")
    assert (h.receiver, h.receiver_contact) == ("anyone", "anyone")
    assert (h.linear_tolerance, h.angular_tolerance) == (0.01, 0.1)
    assert len(h.lines) == 23 and h.lines[1].startswith("VDAFS VERSION      : 2.0")


def test_points_and_point_sets(bracket, assembly):
    assert bracket["P1"].point == (0.0, 0.0, 0.0)
    assert bracket["P2"].point == (100.0, 50.0, 0.0)
    assert (bracket["P2"].x, bracket["P2"].y, bracket["P2"].z) == (100.0, 50.0, 0.0)
    # Every point of a set, not only the first or a flattened list.
    assert bracket["PS1"].points == [(25, 25, 0), (50, 25, 0), (75, 25, 0)]
    assert assembly["PS1"].points == [(0, 0, 0), (100, 0, 0), (100, 80, 0), (0, 80, 0)]
    assert assembly["PS1"].num_points == 4
    m = assembly["M1"]
    assert m.points == [(10, 10, 0), (90, 10, 0)]
    assert m.vectors == [(0, 0, 1), (0, 0, 1)]
    assert m.num_points == 2


def test_circle(bracket):
    c = bracket["CI1"]
    assert (c.centre, c.radius, c.plane_v, c.plane_w) == ((50, 25, 0), 10.0, (1, 0, 0), (0, 1, 0))
    assert (c.start_angle, c.end_angle) == (0.0, 360.0)


def test_curve_segments_carry_their_breakpoints_and_coefficients(bracket, assembly):
    c = bracket["C1"]
    assert c.num_segments == 4
    s = c.segments
    assert [(x.start, x.end, x.order) for x in s] == [(0, 1, 2), (1, 2, 2), (2, 3, 2), (3, 4, 2)]
    assert [tuple(x.x) for x in s] == [(0, 100), (100, 0), (100, -100), (0, 0)]
    assert [tuple(x.y) for x in s] == [(0, 0), (0, 50), (50, 0), (50, -50)]
    assert all(x.z == [0, 0] for x in s)
    assert s[1].coefficients == [(100, 0, 0), (0, 50, 0)]
    assert all(x.valid for x in s)

    quadratic = assembly["C1"].segments
    assert [(x.start, x.end, x.order) for x in quadratic] == [(0, 0.5, 3), (0.5, 1, 3)]
    assert quadratic[0].x == [0, 50, 0] and quadratic[0].y == [0, 50, -25]
    assert quadratic[1].x == [50, 50, 0] and quadratic[1].y == [25, 0, -25]


def test_surface_coefficients_in_storage_order(bracket, assembly):
    s = bracket["S1"]
    assert (s.nu, s.nv, s.num_patches) == (1, 1, 1)
    p = s.patch(0, 0)
    assert (p.u_order, p.v_order, p.u_start, p.u_end, p.v_start, p.v_end) == (2, 2, 0, 1, 0, 1)
    assert (p.x, p.y, p.z) == ([0, 100, 0, 0], [0, 0, 50, 0], [0, 0, 0, 0])
    # Coefficient (i, j) sits at i + u_order * j of each axis.
    assert p.coefficient(1, 0) == (100, 0, 0) and p.coefficient(0, 1) == (0, 50, 0)
    with pytest.raises(IndexError):
        p.coefficient(2, 0)
    with pytest.raises(IndexError):
        s.patch(1, 0)
    sb = assembly["SB"].patches[0]
    assert (sb.x, sb.y, sb.z) == ([100, 60, 0, 0], [0, 0, 80, 0], [0, 40, 0, 0])


def test_curves_on_surfaces(bracket, assembly):
    k = bracket["K1"]
    assert k.basis_surface == bracket["S1"] and k.curve_3d == bracket["C1"]
    assert (k.start, k.end, k.num_segments) == (0.0, 4.0, 4)
    s = k.segments
    assert [(x.start, x.end, x.order) for x in s] == [(0, 1, 2), (1, 2, 2), (2, 3, 2), (3, 4, 2)]
    assert [(tuple(x.u), tuple(x.v)) for x in s] == [((0, 1), (0, 0)), ((1, 0), (0, 1)), ((1, -1), (1, 0)),
                                                     ((0, 0), (1, -1))]
    assert s[2].coefficients == [(1, 1), (-1, 0)]
    # An empty name is a null reference.
    ka = assembly["KA"]
    assert ka.curve_3d is None and ka.basis_surface == assembly["SA"]
    assert ka.segments[0].u == [1, 0] and ka.segments[0].v == [0, 1]


def test_faces_and_topology(bracket, assembly):
    f = bracket["F1"]
    assert f.basis_surface == bracket["S1"]
    assert f.boundaries == [[vda.TrimmedCurve(bracket["K1"], 0.0, 4.0)]]
    piece = f.boundaries[0][0]
    assert (piece.basis_curve, piece.start, piece.end) == (bracket["K1"], 0.0, 4.0)

    (pair,) = assembly["T1"].surface_pairs
    assert pair.continuity == 1 and pair.valid
    assert pair.first.basis_entity == assembly["FA"] and pair.second.basis_entity == assembly["FB"]
    assert pair.first.trimmed_curves == [vda.TrimmedCurve(assembly["KA"], 0.0, 1.0)]
    assert pair.second.trimmed_curves == [vda.TrimmedCurve(assembly["KB"], 0.0, 1.0)]


def test_transformations(assembly):
    t = assembly["TM1"]
    assert t.matrix == [(0, -1, 0, 250), (1, 0, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)]
    assert t.translation == (250.0, 0.0, 0.0)
    tl = assembly["TL1"]
    assert tl.transform == t
    assert tl.elements == [assembly["FA"], assembly["FB"], assembly["PS1"]]


def test_sets_and_groups(bracket, assembly):
    s = bracket["SET1"]
    assert isinstance(s, vda.BeginSet)
    assert [e.name for e in s.members] == ["P1", "P2", "PS1", "S1", "C1", "K1", "F1", "CI1"]
    (end,) = bracket.entities("ENDSET")
    assert end.begin_set_name == "SET1" and end.name != "SET1"
    assert bracket["G1"].members == [bracket["S1"], bracket["F1"], bracket["CI1"]]
    assert assembly["G1"].members == [assembly["SA"], assembly["SB"]]


def test_every_keyword_has_its_class(bracket, assembly):
    seen = {e.keyword: type(e) for f in (bracket, assembly) for e in f}
    assert seen == {
        "HEADER": vda.Header, "POINT": vda.Point, "PSET": vda.Pset, "MDI": vda.MDI, "CIRCLE": vda.Circle,
        "CURVE": vda.Curve, "SURF": vda.Surf, "CONS": vda.Cons, "FACE": vda.Face, "TOP": vda.Top,
        "GROUP": vda.Group, "TMAT": vda.Tmat, "TLIST": vda.Tlist, "BEGINSET": vda.BeginSet, "ENDSET": vda.EndSet,
    }


@pytest.mark.parametrize("text, value", [
    ("1.5D+02", 150.0), ("2.D-3", 0.002), ("-1.25D0", -1.25), ("1.5d2", 150.0), ("7.25E+01", 72.5),
    ("1.E1", 10.0), (".5", 0.5), ("-0.", 0.0), ("3", 3.0), ("+4.5", 4.5), ("1.23456789012345D-10", 1.23456789012345e-10),
])
def test_real_forms(text, value):
    f = vda.read(vda_text(f"P = POINT / {text},0.,{text}"))
    assert f["P"].point == (value, 0.0, value)


def test_values_split_over_records():
    # A statement goes on over as many records as its values need.
    f = vda.read(vda_text("PS = PSET / 3,1.,2.,3.,", "4.,5.,", "6.,7.D0,8.,9."))
    assert f["PS"].points == [(1, 2, 3), (4, 5, 6), (7, 8, 9)]


def test_arrays_are_sequences_and_numpy_views(bracket):
    a = bracket["PS1"].points
    assert len(a) == 3 and a[-1] == (75.0, 25.0, 0.0) and a[1:] == [(50, 25, 0), (75, 25, 0)]
    assert a.shape == (3, 3) and a.tolist() == [(25.0, 25.0, 0.0), (50.0, 25.0, 0.0), (75.0, 25.0, 0.0)]
    assert list(a) == a.tolist() and a != [(25, 25, 0)]
    import collections.abc
    assert isinstance(a, collections.abc.Sequence)
    np = pytest.importorskip("numpy")
    n = np.asarray(a)
    assert n.shape == (3, 3) and n.dtype == np.float64 and n[2, 0] == 75.0
    assert not n.flags.writeable
    assert np.asarray(bracket["C1"].segments[0].x).tolist() == [0.0, 100.0]
    assert a.numpy().tolist() == [[25, 25, 0], [50, 25, 0], [75, 25, 0]]
