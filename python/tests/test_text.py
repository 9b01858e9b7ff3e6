"""A file's text is one character per byte: every byte reads as a str and writes back unchanged."""

import pytest

import vda
from helpers import EXAMPLES

BRACKET = (EXAMPLES / "bracket.vda").read_bytes()

# Same length as what they replace, so the records keep their 80 columns.
# 0x81 is what a real SolidWorks export holds in its header.
BYTES = BRACKET.replace(b"NAME               : libvda project",
                        b"NAME               : SolidW\x81rks Inc").replace(
                        b"flat bracket plate", b"Tr\xe4gerblech, flach").replace(
                        b"P2 = POINT", b"P2 = P\x81INT")


def test_bytes_beyond_ascii_read_as_the_characters_of_the_same_code():
    f = vda.read(BYTES)
    h = f.header
    assert h.sender_company == "SolidW\x81rks Inc"
    assert h.part_description == "Tr\xe4gerblech, flach with points and edges"
    assert h.lines[3].rstrip() == "NAME               : SolidW\x81rks Inc"
    (unknown,) = [d for d in f.check() if d.code == "unknown-keyword"]
    assert (unknown.sequence, unknown.column, unknown.keyword, unknown.name) == (27, 0, "P\x81INT", "P2")
    assert '"P\x81INT"' in unknown.message and '"P\x81INT"' in str(unknown) and '"P\x81INT"' in repr(unknown)


@pytest.mark.parametrize("source", ["bytes", "text", "path"])
def test_what_was_read_writes_back_byte_for_byte(source, tmp_path):
    path = tmp_path / "in.vda"
    path.write_bytes(BYTES)
    f = vda.read({"bytes": BYTES, "text": BYTES.decode("latin-1"), "path": path}[source])
    text = f.to_text()
    assert "SolidW\x81rks Inc" in text and "Tr\xe4gerblech, flach" in text
    f.write(tmp_path / "out.vda")
    written = (tmp_path / "out.vda").read_bytes()
    assert written == text.encode("latin-1")
    assert b"SolidW\x81rks Inc" in written and b"Tr\xe4gerblech, flach" in written
    again = vda.read(text)
    assert again.header.sender_company == "SolidW\x81rks Inc"
    assert again.to_text() == text


def test_assigned_text_is_written_one_byte_per_character(tmp_path):
    f = vda.read(BRACKET)
    f.header.sender_company = "M\xfcller & S\xf6hne"
    f.write(tmp_path / "out.vda")
    assert b"M\xfcller & S\xf6hne" in (tmp_path / "out.vda").read_bytes()
    assert vda.read(tmp_path / "out.vda").header.sender_company == "M\xfcller & S\xf6hne"


@pytest.mark.parametrize("assign", [
    lambda f: setattr(f.header, "sender_company", "\u20ac 5"),
    lambda f: setattr(f["P1"], "name", "P\u0100"),
    lambda f: vda.read(BRACKET.decode("latin-1") + "\u20ac\n"),
])
def test_a_character_beyond_one_byte_is_refused(assign):
    f = vda.read(BRACKET)
    with pytest.raises(ValueError, match="beyond U\\+00FF"):
        assign(f)
    assert f.header.sender_company == "libvda project" and f["P1"].name == "P1"



NAMED = BRACKET.replace(b"P2 = POINT", b"P\xe9 = POINT")


@pytest.mark.parametrize("use, expected", [
    (lambda f: f["P\xe9"].point, (100.0, 50.0, 0.0)),
    (lambda f: f[b"P\xe9"].point, (100.0, 50.0, 0.0)),
    (lambda f: "P\xe9" in f, True),
    (lambda f: f.entities("POINT")[1].name, "P\xe9"),
    (lambda f: repr(f.entities("POINT")[1]), "<vda.Point P\xe9>"),
    (lambda f: f["G1"].members[0].file["P\xe9"] == f.entities("POINT")[1], True),
])
def test_a_name_beyond_ascii_is_found_and_shown_as_read(use, expected):
    assert use(vda.read(NAMED)) == expected


@pytest.mark.parametrize("use, error, message", [
    (lambda f: f["Q\xe9"], KeyError, "'Q\xe9'"),
    (lambda f: f.__delitem__("Q\xe9"), KeyError, "'Q\xe9'"),
    (lambda f: f.add_point("P\xe9", 1, 2, 3), ValueError, "the name 'P\xe9' is already taken in <text>"),
    (lambda f: setattr(f["P1"], "name", "P\xe9"), ValueError, "the name 'P\xe9' is already taken in <text>"),
])
def test_an_error_quotes_a_name_beyond_ascii_as_read(use, error, message):
    f = vda.read(NAMED)
    with pytest.raises(error) as raised:
        use(f)
    assert str(raised.value) == message
    assert len(f) == 12 and f["P1"].name == "P1"


def test_a_renamed_entity_writes_its_name_byte_for_byte():
    f = vda.read(BRACKET)
    f["P2"].name = "P\xe9"
    assert b"P\xe9 = POINT / 100.,50.,0." in f.to_text().encode("latin-1")
    assert vda.read(f.to_text())["P\xe9"].point == (100.0, 50.0, 0.0)


@pytest.mark.skipif(not hasattr(vda.File, "export"), reason="File.export is not bound")
def test_export_finds_and_reports_a_name_beyond_ascii(tmp_path):
    f = vda.read(EXAMPLES / "holed_plate.vda")
    f["F1"].name = "F\xe9"
    assert f.export(tmp_path / "f.obj", names=["F\xe9"])["triangles"] > 0
    f["PLATE"].delete()
    with pytest.warns(RuntimeWarning, match="F\xe9 not exported") as warned:
        summary = f.export(tmp_path / "rest.obj")
    assert warned[0].filename == __file__  # the caller's line, as before
    [d] = [d for d in summary["left_out"] if d.name == "F\xe9"]
    assert d.code == "not-exported"
