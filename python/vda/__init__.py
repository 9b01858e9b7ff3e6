"""Reading, editing and writing VDA-FS files with libvda.

    import vda

    with vda.read("part.vda") as f:
        for curve in f.entities("CURVE"):
            print(curve.name, curve.num_segments)
        f["P1"].point = (1.0, 2.0, 3.0)
        f.write("part-edited.vda")

A File owns its entities, and an entity object keeps its File alive, so
``vda.read(path)["C1"]`` works on its own. An entity object of a File that
has been closed, or of an entity that has been deleted, raises
ReferenceError. Text (names, header fields, to_text()) has one character per
byte of the file (Latin-1), so every byte writes back unchanged.
Lists of numbers come as vda.Array: a sequence, and with NumPy installed
``numpy.asarray(array)`` views it without a copy.
"""

from collections.abc import Sequence as _Sequence

from ._vda import (  # noqa: F401
    Array,
    BeginSet,
    Circle,
    Cons,
    ConsSegment,
    Curve,
    CurveSegment,
    Diagnostic,
    EndSet,
    Entity,
    Error,
    Face,
    File,
    Group,
    Header,
    LinkedSurf,
    MDI,
    Point,
    Pset,
    ReadError,
    Surf,
    SurfacePair,
    SurfPatch,
    Tlist,
    Tmat,
    Top,
    TrimmedCurve,
    WriteError,
    has_geometry,
    read,
)

_Sequence.register(Array)


__version__ = "0.1.0"

__all__ = [
    "Array", "BeginSet", "Circle", "Cons", "ConsSegment", "Curve", "CurveSegment", "Diagnostic", "EndSet",
    "Entity", "Error", "Face", "File", "Group", "Header", "LinkedSurf", "MDI", "Point", "Pset", "ReadError",
    "Surf", "SurfacePair", "SurfPatch", "Tlist", "Tmat", "Top", "TrimmedCurve", "WriteError", "has_geometry",
    "read",
]
