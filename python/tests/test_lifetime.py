"""Entities belong to their file and keep it alive: stale objects raise ReferenceError, never crash."""

import gc
import sys

import pytest

import vda
from helpers import EXAMPLES

BRACKET = EXAMPLES / "bracket.vda"


def uses(entity):
    """Ways of touching an entity; each must raise ReferenceError when it is stale."""
    return [
        lambda: entity.name,
        lambda: setattr(entity, "name", "X9"),
        lambda: entity.keyword,
        lambda: entity.file,
        lambda: entity.sequence,
        lambda: entity.num_references,
        lambda: entity.delete(),
    ]


def assert_stale(entity):
    assert not entity.alive
    for use in uses(entity):
        with pytest.raises(ReferenceError):
            use()
    assert "deleted" in repr(entity)


def test_a_deleted_entity():
    f = vda.read(BRACKET)
    c, p, ps = f["C1"], f["P1"], f["PS1"]
    c.delete()
    assert_stale(c)
    with pytest.raises(ReferenceError):
        c.segments
    with pytest.raises(ReferenceError):
        c.segments = []
    with pytest.raises(ReferenceError):
        f.remove(c)
    with pytest.raises(ReferenceError, match="deleted"):
        f["K1"].curve_3d = c  # a reference to it cannot be made
    assert f["K1"].curve_3d is None
    del f["P1"]
    with pytest.raises(ReferenceError):
        p.point = (1, 2, 3)
    assert ps.points == [(25, 25, 0), (50, 25, 0), (75, 25, 0)]  # the others are untouched
    assert c == c and c not in f


def test_a_slot_reused_after_a_deletion_is_a_new_entity():
    f = vda.read(BRACKET)
    old = f["P1"]
    old.delete()
    new = f.add_point("P1", 7, 8, 9)  # may take the freed slot, and the name
    assert new.alive and not old.alive
    assert new != old and f["P1"] == new
    with pytest.raises(ReferenceError):
        old.point


@pytest.mark.parametrize("end", ["close", "with"])
def test_a_closed_file(end):
    if end == "close":
        f = vda.read(BRACKET)
        s, c = f["S1"], f["C1"]
        f.close()
        assert f.closed
    else:
        with vda.read(BRACKET) as f:
            s, c = f["S1"], f["C1"]
        assert f.closed
    assert_stale(s)
    assert_stale(c)
    with pytest.raises(ReferenceError, match="closed or destroyed"):
        s.patches


def test_a_closed_file_object():
    f = vda.read(BRACKET)
    f.close()
    for use in [lambda: len(f), lambda: list(f), lambda: f["P1"], lambda: f.entities(), lambda: f.header,
                lambda: f.to_text(), lambda: f.check(), lambda: f.add_point("P", 0, 0, 0), lambda: "P1" in f]:
        with pytest.raises(ReferenceError):
            use()
    assert "closed" in repr(f)
    f.close()  # twice is fine


def curve_of(path):
    return vda.read(path)["C1"]


@pytest.mark.parametrize("take", [
    lambda: curve_of(BRACKET),
    lambda: vda.read(BRACKET)["C1"],
    lambda: vda.read(BRACKET).entities("CURVE")[0],
    lambda: vda.read(BRACKET)["G1"].members[0].file["C1"],
])
def test_an_entity_keeps_its_file_alive(take):
    c = take()
    gc.collect()
    assert c.alive and c.name == "C1" and c.num_segments == 4
    assert len(c.file) == 12 and c.file["C1"] == c
    # Other files made meanwhile leave it as it was.
    files = [vda.read(BRACKET) for _ in range(20)]
    assert c.alive and all(f["C1"] != c for f in files)
    c.file.close()
    assert_stale(c)


def test_a_file_goes_with_its_last_entity_object():
    f = vda.read(BRACKET)
    alone = sys.getrefcount(f)
    entities = [f["C1"], f["C1"], f["P1"]] + f.entities("SURF")
    assert sys.getrefcount(f) == alone + len(entities)
    del entities
    gc.collect()
    assert sys.getrefcount(f) == alone


def test_values_outlive_their_file():
    f = vda.read(BRACKET)
    segments = f["C1"].segments
    points = f["PS1"].points
    (piece,), = f["F1"].boundaries
    members = f["G1"].members
    file = members[0].file
    file.close()
    del f, file
    gc.collect()
    assert segments[0].x == [0, 100] and points[2] == (75, 25, 0)
    assert piece.start == 0.0 and piece.end == 4.0
    with pytest.raises(ReferenceError):
        piece.basis_curve.name
    assert all(not m.alive for m in members)


def test_iteration_sees_deletions_and_a_closed_file():
    f = vda.read(BRACKET)
    names = []
    for e in f:
        names.append(e.name)
        if e.name == "P1":
            f["P2"].delete()
    assert "P2" not in names and "PS1" in names
    it = iter(f)
    next(it)
    f.close()
    with pytest.raises(ReferenceError):
        next(it)


def test_python_code_run_during_a_conversion_cannot_pull_the_entity_away():
    f = vda.read(BRACKET)
    p = f["P1"]

    class Closing:
        def __float__(self):
            f.close()
            return 1.0

    with pytest.raises(ReferenceError):
        p.point = (Closing(), 0, 0)

    g = vda.read(BRACKET)
    doomed = g["CI1"]

    class Deleting:
        def __len__(self):
            return 2

        def __getitem__(self, i):
            if i == 1:
                doomed.delete()
            if i >= 2:
                raise IndexError
            return ["S1", doomed][i]

    with pytest.raises(ReferenceError):
        g["G1"].members = Deleting()
    assert g["G1"].members == [g["S1"], g["F1"], None]


def test_entity_file_is_the_file_object():
    f = vda.read(BRACKET)
    assert f["P1"].file is f
    assert all(e.file is f for e in f)
