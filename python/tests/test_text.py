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

