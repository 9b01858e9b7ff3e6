"""Points, polylines and meshes of entities, through the geometry library."""

import math
import xml.etree.ElementTree as ET

import pytest

import vda
from helpers import EXAMPLES

pytestmark = pytest.mark.skipif(not vda.has_geometry, reason="built without the geometry library")

needs_export = pytest.mark.skipif(not hasattr(vda.File, "export"), reason="File.export is not bound")
needs_render = pytest.mark.skipif(not hasattr(vda.File, "render"), reason="File.render is not bound")


def seg(start, end, x, y, z):
    return vda.CurveSegment(start, end, x, y, z)


@pytest.fixture
def f():
    f = vda.File()
    # P(t) = (1, 2, 0) + u (2, -3, 0.5) with u = t / 2 over [0, 2].
    f.add_curve("LINE", [seg(0, 2, [1, 2], [2, -3], [0, 0.5])])
    # x = 10 u, y = 10 u^2: every point has y = x^2 / 10.
    f.add_curve("PARAB", [seg(0, 1, [0, 10, 0], [0, 0, 10], [0, 0, 0])])
    # Over [0, 2] x [0, 4], u = s / 2, v = t / 4: x = 1 + 2u, y = 3v, z = u + v + 4uv.
    f.add_surf("BILIN", 1, 1, [vda.SurfPatch(0, 2, 0, 4, 2, 2, [1, 2, 0, 0], [0, 0, 3, 0], [0, 1, 1, 4])])
    return f


def test_the_module_has_geometry():
    assert vda.has_geometry


@pytest.mark.parametrize("t, point", [
    (0, (1, 2, 0)), (1, (2, 0.5, 0.25)), (2, (3, -1, 0.5)), (0.5, (1.5, 1.25, 0.125)),
    (-1, (1, 2, 0)), (7, (3, -1, 0.5)),  # clamped to the range
])
def test_a_straight_curve_evaluates_exactly(f, t, point):
    assert f["LINE"].evaluate(t) == pytest.approx(point, abs=1e-12)


@pytest.mark.parametrize("s, t, point", [
    (0, 0, (1, 0, 0)), (2, 0, (3, 0, 1)), (0, 4, (1, 3, 1)), (2, 4, (3, 3, 6)), (1, 1, (2, 0.75, 1.25)),
    (1.5, 3, (2.5, 2.25, 0.75 + 0.75 + 4 * 0.75 * 0.75)),
])
def test_a_bilinear_surface_evaluates_exactly(f, s, t, point):
    assert f["BILIN"].evaluate(s, t) == pytest.approx(point, abs=1e-12)


def distance_to_chord(p, a, b):
    ab = [b[k] - a[k] for k in range(3)]
    ap = [p[k] - a[k] for k in range(3)]
    length2 = sum(c * c for c in ab)
    s = 0.0 if length2 == 0 else max(0.0, min(1.0, sum(ap[k] * ab[k] for k in range(3)) / length2))
    return math.dist(p, [a[k] + s * ab[k] for k in range(3)])


@pytest.mark.parametrize("tolerance", [0.5, 0.01, 1e-3])
def test_a_polyline_stays_within_the_tolerance(f, tolerance):
    points = f["PARAB"].polyline(tolerance)
    assert isinstance(points, vda.Array) and len(points) >= 2
    assert points[0] == pytest.approx((0, 0, 0)) and points[-1] == pytest.approx((10, 10, 0))
    for p in points:
        assert p[1] == pytest.approx(p[0] ** 2 / 10, abs=1e-9) and p[2] == 0
    for a, b in zip(points, points[1:]):
        assert b[0] > a[0]
        for k in range(1, 20):  # the true curve between the two points
            u = (a[0] + (b[0] - a[0]) * k / 20) / 10
            assert distance_to_chord((10 * u, 10 * u * u, 0), a, b) <= tolerance * (1 + 1e-9)
    if tolerance < 0.5:
        assert len(points) > len(f["PARAB"].polyline(tolerance * 100))


def test_a_capped_polyline_warns_and_still_comes(f):
    with pytest.warns(RuntimeWarning, match="PARAB"):
        points = f["PARAB"].polyline(1e-7)
    assert len(points) >= 2 and points[-1] == pytest.approx((10, 10, 0))


def test_a_straight_curve_needs_no_inner_points(f):
    assert list(f["LINE"].polyline(0.001)) == pytest.approx([(1, 2, 0), (3, -1, 0.5)])


def test_the_holed_plate_face_meshes_into_triangles():
    f = vda.read(EXAMPLES / "holed_plate.vda")
    vertices, triangles = f["F1"].mesh(0.01)
    assert isinstance(vertices, vda.Array) and len(vertices) >= 3 and len(triangles) > 0
    assert all(len(t) == 3 and all(isinstance(i, int) and 0 <= i < len(vertices) for i in t) for t in triangles)
    # Inside the outer boundary, which keeps 6 from the plate's edges.
    for x, y, z in vertices:
        assert 6 - 1e-6 <= x <= 114 + 1e-6 and 6 - 1e-6 <= y <= 74 + 1e-6 and 0 <= z <= 14.4 + 1e-6
    assert len(f["F1"].mesh(1.0)[1]) < len(triangles)


@pytest.mark.parametrize("call, error", [
    (lambda f: f["LINE"].evaluate(float("nan")), ValueError),
    (lambda f: f["LINE"].evaluate("one"), TypeError),
    (lambda f: f["PARAB"].polyline(0), ValueError),
    (lambda f: f["PARAB"].polyline(-0.1), ValueError),
    (lambda f: f["PARAB"].polyline(float("inf")), ValueError),
    (lambda f: f["BILIN"].evaluate(0, float("nan")), ValueError),
])
def test_bad_arguments_raise(f, call, error):
    with pytest.raises(error):
        call(f)


def test_a_face_without_its_surface_raises_value_error():
    f = vda.read(EXAMPLES / "holed_plate.vda")
    face = f["F1"]
    f["PLATE"].delete()
    with pytest.raises(ValueError, match="F1"):
        face.mesh(0.01)


def test_dead_entities_raise_reference_error(f):
    line, surf = f["LINE"], f["BILIN"]
    line.delete()
    with pytest.raises(ReferenceError):
        line.evaluate(0)
    with pytest.raises(ReferenceError):
        line.polyline(0.01)
    plate = vda.read(EXAMPLES / "holed_plate.vda")
    face = plate["F1"]
    plate.close()
    with pytest.raises(ReferenceError):
        face.mesh(0.01)
    f.close()
    with pytest.raises(ReferenceError):
        surf.evaluate(0, 0)


@needs_export
@pytest.mark.parametrize("suffix", [".obj", ".stl"])
def test_export_writes_a_mesh_file(tmp_path, suffix):
    out = tmp_path / ("plate" + suffix)
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        f.export(out)
    assert out.stat().st_size > 0
    if suffix == ".obj":
        assert any(line.startswith("v ") for line in out.read_text().splitlines())


@needs_render
def test_render_writes_svg(tmp_path):
    out = tmp_path / "plate.svg"
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        f.render(out)
    assert ET.parse(out).getroot().tag.endswith("svg")


@needs_export
def test_export_stl_holds_the_face_mesh_triangles(tmp_path):
    out = tmp_path / "plate.stl"
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        summary = f.export(out, tolerance=0.05, only="face")
        _, triangles = f["F1"].mesh(0.05)
    data = out.read_bytes()
    count = int.from_bytes(data[80:84], "little")
    assert count == summary["triangles"] == len(triangles)
    assert len(data) == 84 + 50 * count
    assert summary["tolerance"] == 0.05 and summary["left_out"] == []


@needs_export
def test_export_filters_and_ascii(tmp_path):
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        curves = f.export(tmp_path / "c.obj", only=["CURVE", "circle"])
        assert curves["triangles"] == 0 and curves["polylines"] > 0
        named = f.export(tmp_path / "f.obj", names=["F1"])
        assert named["triangles"] > 0 and named["polylines"] == 0
        f.export(tmp_path / "a.stl", ascii=True)
    assert (tmp_path / "a.stl").read_text().startswith("solid ")
    assert "\nl " not in (tmp_path / "f.obj").read_text()


@needs_export
def test_export_lists_what_it_left_out(tmp_path):
    f = vda.read(EXAMPLES / "holed_plate.vda")
    f["PLATE"].delete()
    with pytest.warns(RuntimeWarning, match="F1 not exported"):
        summary = f.export(tmp_path / "rest.obj")
    # The face and the CONS that lay on the deleted surface, each named.
    left_out = {d.name: d for d in summary["left_out"]}
    assert sorted(left_out) == ["F1", "KBORE", "KHOLE", "KOUT"]
    d = left_out["F1"]
    assert (d.keyword, d.name, d.code, d.severity) == ("FACE", "F1", "not-exported", "warning")
    assert d.sequence > 0
    assert "its basis is no SURF" in left_out["KOUT"].message


@needs_render
@pytest.mark.parametrize("view", ["iso", "front", "top", "side"])
def test_render_draws_one_path_per_entity(tmp_path, view):
    out = tmp_path / "plate.svg"
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        summary = f.render(out, view=view, shaded=True, size=(320, 200))
    root = ET.parse(out).getroot()
    assert (root.get("width"), root.get("height")) == ("320", "200")
    paths = [e for e in root.iter() if e.tag.endswith("path") and e.get("data-entity")]
    assert len(paths) == summary["drawn"] > 0
    assert summary["shaded_triangles"] > 0


@needs_export
@needs_render
@pytest.mark.parametrize("call, error", [
    (lambda f, d: f.export(d / "x.svg"), ValueError),
    (lambda f, d: f.export(d / "x.obj", tolerance=0), ValueError),
    (lambda f, d: f.export(d / "x.obj", only=[1]), TypeError),
    (lambda f, d: f.export(d / "missing" / "x.obj"), OSError),
    (lambda f, d: f.render(d / "x.svg", view="ISO"), ValueError),
    (lambda f, d: f.render(d / "x.svg", size=(49, 600)), ValueError),
    (lambda f, d: f.render(d / "x.svg", size=(800, 10 ** 30)), ValueError),
    (lambda f, d: f.render(d / "x.svg", size=(800.0, 600)), TypeError),
    (lambda f, d: f.render(d / "x.svg", size="800x600"), TypeError),
])
def test_bad_output_arguments_raise(tmp_path, call, error):
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        with pytest.raises(error):
            call(f, tmp_path)


@needs_export
@needs_render
def test_a_refused_call_leaves_an_existing_file_alone(tmp_path):
    out = tmp_path / "keep.obj"
    out.write_text("precious")
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        with pytest.raises(ValueError):
            f.export(out, tolerance=-1)
        with pytest.raises(ValueError):
            f.render(out, view="nowhere")
    assert out.read_text() == "precious"


@needs_export
@needs_render
def test_outputs_of_a_closed_file_raise_reference_error(tmp_path):
    f = vda.read(EXAMPLES / "holed_plate.vda")
    f.close()
    with pytest.raises(ReferenceError):
        f.export(tmp_path / "x.obj")
    with pytest.raises(ReferenceError):
        f.render(tmp_path / "x.svg")


@needs_export
@pytest.mark.parametrize("suffix", [".glb", ".gltf"])
def test_export_gltf_names_a_node_per_entity(tmp_path, suffix):
    import json
    import struct

    out = tmp_path / ("plate" + suffix)
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        summary = f.export(out)
    data = out.read_bytes()
    if suffix == ".glb":
        magic, version, length = struct.unpack("<4sII", data[:12])
        assert (magic, version, length) == (b"glTF", 2, len(data))
        (json_length,) = struct.unpack("<I", data[12:16])
        gltf = json.loads(data[20:20 + json_length])
    else:
        gltf = json.loads(data)
        assert gltf["buffers"][0]["uri"].startswith("data:application/octet-stream;base64,")
    names = {n["name"]: n["extras"]["keyword"] for n in gltf["nodes"]}
    assert names["F1"] == "FACE" and names["KOUT"] == "CONS"
    assert gltf["asset"]["extras"]["units"] == "millimetre"
    assert gltf["asset"]["extras"]["part"]["description"] == "bent plate with two holes"
    assert summary["triangles"] > 0 and summary["left_out"] == []


@pytest.mark.skipif(not hasattr(vda.File, "view"), reason="File.view is not bound (built without the tool)")
def test_view_writes_one_offline_page(tmp_path):
    out = tmp_path / "plate.html"
    with vda.read(EXAMPLES / "holed_plate.vda") as f:
        try:
            summary = f.view(out)
        except RuntimeError as e:
            assert "unavailable" in str(e)
            pytest.skip("this build has no three.js (scripts/install-deps.sh runs npm ci)")
    page = out.read_text(encoding="utf-8")
    assert "<title>examples: bent plate with two holes</title>" in page
    assert 'id="vda-part"' in page and 'type="importmap"' in page
    assert "http://" not in page and "https://" not in page
    assert summary["triangles"] > 0 and summary["left_out"] == []
