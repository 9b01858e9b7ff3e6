"""Reading: sources, the File as a container, and read errors."""

import pathlib

import pytest

import vda
from helpers import EXAMPLES, records, vda_text

BRACKET = EXAMPLES / "bracket.vda"
ORDER = ["PART1", "SET1", "P1", "P2", "PS1", "S1", "C1", "K1", "F1", "CI1", None, "G1"]  # None: the ENDSET


@pytest.mark.parametrize("source", [
    BRACKET,                                 # os.PathLike
    str(BRACKET),                            # a path as str
    BRACKET.read_bytes(),                    # the text as bytes
    BRACKET.read_text(),                     # the text as str (it holds line breaks)
    bytearray(BRACKET.read_bytes()),
], ids=["pathlike", "str-path", "bytes", "str-text", "bytearray"])
def test_every_source_reads_the_same(source):
    f = vda.read(source)
    assert len(f) == 12
    assert [e.name if e.keyword != "ENDSET" else None for e in f] == ORDER
    assert f.source == (str(BRACKET) if isinstance(source, (str, pathlib.Path)) and "\n" not in str(source) else "<text>")


def test_lookup_and_membership():
    f = vda.read(BRACKET)
    c = f["C1"]
    assert isinstance(c, vda.Curve) and c.keyword == "CURVE" and c.name == "C1"
    assert f.find("C1") == c and f.find("NOPE") is None
    with pytest.raises(KeyError):
        f["NOPE"]
    assert "C1" in f and "NOPE" not in f and c in f
    assert c not in vda.read(BRACKET)  # the same name in another file is another entity
    assert f["C1"] == c and hash(f["C1"]) == hash(c) and f["C1"] != f["P1"]
    assert c.file is f
    assert c.sequence == 30 and f["K1"].sequence == 32


def test_entities_by_keyword():
    f = vda.read(BRACKET)
    assert [e.name for e in f.entities("POINT")] == ["P1", "P2"]
    assert [e.name for e in f.entities("point")] == ["P1", "P2"]
    assert len(f.entities()) == len(f) == 12
    assert f.entities("TOP") == []
    with pytest.raises(ValueError, match="unknown keyword 'BOGUS'"):
        f.entities("BOGUS")


def test_missing_and_unreadable_sources(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        vda.read(tmp_path / "missing.vda")
    assert e.value.filename == str(tmp_path / "missing.vda")
    with pytest.raises(IsADirectoryError):
        vda.read(tmp_path)
    with pytest.raises(TypeError):
        vda.read(42)


@pytest.mark.parametrize("text", [b"", "\n\n", b" " * 10])
def test_input_without_a_record_raises(text):
    with pytest.raises(vda.ReadError, match="holds no VDA-FS record") as e:
        vda.read(text)
    assert e.value.file == "<text>"


def test_a_faulty_file_reads_leniently_and_strictly_raises_with_its_place():
    # Record 3 repeats sequence number 2: reading stops there.
    text = records("HDR = HEADER / 1", "VDAFS VERSION      : 2.0") + records("P1 = POINT / 1.,2.,3.", first=2)
    f = vda.read(text)
    assert len(f) == 1
    with pytest.raises(vda.ReadError) as e:
        vda.read(text, strict=True)
    assert isinstance(e.value, vda.Error)
    assert (e.value.file, e.value.line, e.value.sequence, e.value.column) == ("<text>", 3, 2, 72)
    assert str(e.value) == "<text>:3:73: error: sequence number out of order; reading stopped"


def test_strict_read_names_the_path(tmp_path):
    path = tmp_path / "cut.vda"
    path.write_text(vda_text("P1 = POINT / 1.,2.,3.", end=False))
    with pytest.raises(vda.ReadError, match=r"cut\.vda:3:1: error: the file ends without its closing END"):
        vda.read(path, strict=True)
    assert len(vda.read(path)) == 2  # warnings and errors alike leave what was read


def test_warnings_do_not_make_a_strict_read_fail():
    f = vda.read(vda_text("X = SOMETHING / 1,2", "P1 = POINT / 1.,2.,3."), strict=True)
    assert [e.name for e in f] == ["HDR", "P1"]


def test_references_before_their_declaration_resolve():
    f = vda.read(vda_text("G = GROUP / 2,P2,MISSING", "P2 = POINT / 1.,2.,3."))
    assert f["G"].members == [f["P2"], None]
    assert f["P2"].num_references == 1
