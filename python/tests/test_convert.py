"""vda.convert and File.export to STEP, IGES and BREP, through the real Open CASCADE."""

import os
import warnings
import stat

import pytest

import vda
from helpers import EXAMPLES

needs_conversion = pytest.mark.skipif(
    not vda.has_conversion, reason="built without Open CASCADE (libocct-*-dev): no conversion to test")


@pytest.mark.skipif(vda.has_conversion, reason="built with Open CASCADE: the conversion is there")
def test_without_open_cascade_convert_says_so(tmp_path):
    with pytest.raises(vda.Error, match="built without Open CASCADE"):
        vda.convert(EXAMPLES / "bracket.vda", tmp_path / "part.step")
    if vda.has_geometry:
        with vda.read(EXAMPLES / "bracket.vda") as f, pytest.raises(ValueError, match="no Open CASCADE"):
            f.export(tmp_path / "part.step")
    assert list(tmp_path.iterdir()) == []


@needs_conversion
@pytest.mark.parametrize("example, suffix, names, left_out", [
    ("holed_plate", ".step", {"F1", "WASHER", "RIB", "CENTRE", "BOLTS", "G1"}, set()),
    ("holed_plate", ".igs", {"F1", "WASHER", "RIB", "CENTRE", "BOLTS"}, {("GROUP", "G1", "no-assemblies")}),
    ("bracket", ".brep", set(), {("BEGINSET", "SET1", "no-assemblies"), ("GROUP", "G1", "no-assemblies")}),
    ("assembly", ".stp", {"FA", "FB", "TL1", "G1"}, set()),
])
def test_convert_goes_out_and_comes_back(tmp_path, example, suffix, names, left_out):
    shapes = tmp_path / ("part" + suffix)
    # A warning for what is left out, and none when nothing is.
    with pytest.warns(RuntimeWarning, match="left out") if left_out else warnings.catch_warnings():
        if not left_out:
            warnings.simplefilter("error")
        summary = vda.convert(EXAMPLES / (example + ".vda"), shapes)
    assert shapes.exists()
    assert {(d.keyword, d.name, d.code) for d in summary["left_out"]} == left_out
    assert all(d.sequence > 0 and d.severity == "warning" for d in summary["left_out"])
    assert any(keyword == "FACE" and code == "face" for keyword, _, _, code, _ in summary["converted"])
    assert summary["tolerance"] > 0
    assert stat.S_IMODE(shapes.stat().st_mode) == 0o666 & ~current_umask()

    back = tmp_path / "back.vda"
    vda.convert(shapes, back)
    with vda.read(back, strict=True) as f:
        assert f.check() == []
        assert names <= {e.name for e in f.entities()}
        assert len(list(f.entities("FACE"))) >= 1


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


@needs_conversion
def test_reals_come_back_as_the_doubles_written(tmp_path):
    # Read back from STEP, every real is the double Open CASCADE gave: the
    # .vda written reads back to the same values, digit for digit.
    vda.convert(EXAMPLES / "bracket.vda", tmp_path / "part.step")
    with pytest.warns(RuntimeWarning):
        vda.convert(tmp_path / "part.step", tmp_path / "one.vda")
    with vda.read(tmp_path / "one.vda") as one:
        one.write(tmp_path / "two.vda", geometric_precision=17, parametric_precision=17)
    assert (tmp_path / "one.vda").read_bytes()[80:] == (tmp_path / "two.vda").read_bytes()[80:]


@needs_conversion
def test_file_export_writes_shape_files_of_the_selection(tmp_path):
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        summary = f.export(tmp_path / "face.step", tolerance=0.5, only="FACE")
    assert summary["tolerance"] == 0.5
    assert [(keyword, name) for keyword, name, *_ in summary["converted"]] == [("FACE", "F1")]
    assert summary["left_out"] == []
    f, read = vda._vda._read_shape_file(tmp_path / "face.step")
    with f:
        assert [e.name for e in f.entities("FACE")] == ["F1"]
    assert isinstance(read["messages"], str)


@needs_conversion
def test_shape_to_shape_counts_what_either_side_left_out(tmp_path):
    vda.convert(EXAMPLES / "bracket.vda", tmp_path / "part.step")
    with pytest.warns(RuntimeWarning, match="G1 left out"):
        summary = vda.convert(tmp_path / "part.step", tmp_path / "part.igs")
    assert ("GROUP", "G1", "no-assemblies") in {(d.keyword, d.name, d.code) for d in summary["left_out"]}
    assert (tmp_path / "part.igs").exists()


@needs_conversion
@pytest.mark.parametrize("src, dst, error, says", [
    ("in.vda", "out.txt", ValueError, "the format comes from the extension"),
    ("in.vda", "out.vda", ValueError, "both sides are VDA-FS"),
    ("in.step", "in.step", ValueError, "is the input"),
    ("in.vda", "out.step", vda.ReadError, ":3:27: error:"),  # a statement cut short: nothing written
    ("bad.step", "out.vda", vda.ReadError, "not a STEP file"),
    ("missing.igs", "out.vda", vda.ReadError, "cannot be opened"),
    ("good.vda", "missing/out.step", vda.WriteError, "temporary file"),
])
def test_convert_refuses_and_writes_nothing(tmp_path, src, dst, error, says):
    (tmp_path / "in.vda").write_text(
        "H = HEADER / 0".ljust(72) + "00000001\n" + "P1 = POINT / 1.,2.,3.".ljust(72) + "00000002\n"
        + "C1 = CURVE / 1,0.,1.,2,0.,10.,".ljust(72) + "00000003\n")
    (tmp_path / "in.step").write_bytes(b"ISO-10303-21;\n")
    (tmp_path / "good.vda").write_bytes((EXAMPLES / "bracket.vda").read_bytes())
    (tmp_path / "bad.step").write_bytes(b"ISO-10303-21;\nno STEP\n")
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    with pytest.raises(error, match=says):
        vda.convert(tmp_path / src, tmp_path / dst)
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before


@needs_conversion
@pytest.mark.parametrize("call", [
    lambda f, d: f.export(d / "x.step", tolerance=0),
    lambda f, d: f.export(d / "x.step", ascii=True),
    lambda f, d: f.export(d / "x.igs", apply_transforms=True),
    lambda f, d: f.export(d / "x.dxf"),
])
def test_export_to_shapes_refuses_bad_arguments(tmp_path, call):
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        with pytest.raises(ValueError):
            call(f, tmp_path)
    assert list(tmp_path.iterdir()) == []
