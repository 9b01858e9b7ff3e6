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
``vda.convert("part.vda", "part.step")`` converts to and from STEP, IGES
and BREP where the module was built with Open CASCADE (vda.has_conversion).
Lists of numbers come as vda.Array: a sequence, and with NumPy installed
``numpy.asarray(array)`` views it without a copy.
"""

import os as _os
import tempfile as _tempfile
import warnings as _warnings
from collections.abc import Sequence as _Sequence

from . import _vda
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
    has_conversion,
    has_geometry,
    read,
)

_Sequence.register(Array)


__version__ = "0.1.0"

__all__ = [
    "Array", "BeginSet", "Circle", "Cons", "ConsSegment", "Curve", "CurveSegment", "Diagnostic", "EndSet",
    "Entity", "Error", "Face", "File", "Group", "Header", "LinkedSurf", "MDI", "Point", "Pset", "ReadError",
    "Surf", "SurfacePair", "SurfPatch", "Tlist", "Tmat", "Top", "TrimmedCurve", "WriteError", "convert",
    "has_conversion", "has_geometry", "read",
]

_SHAPE_EXTENSIONS = (".step", ".stp", ".iges", ".igs", ".brep", ".brp")
_VDA_EXTENSIONS = (".vda", ".vdafs")


def _extension(path):
    return _os.path.splitext(_os.fsdecode(_os.fspath(path)))[1].lower()


def _write_atomically(f, dst):
    # Every real with the digits that read back as the double Open CASCADE gave.
    if _os.path.exists(dst) and not _os.path.isfile(dst):
        # A device or pipe is written in place: renaming over it would put a
        # regular file where /dev/null was.
        f.write(dst, geometric_precision=17, parametric_precision=17)
        return
    folder = _os.path.dirname(_os.path.abspath(_os.fsdecode(_os.fspath(dst))))
    handle, temporary = _tempfile.mkstemp(prefix=".vda-", suffix=".vda", dir=folder)
    _os.close(handle)
    try:
        f.write(temporary, geometric_precision=17, parametric_precision=17)
        mask = _os.umask(0)
        _os.umask(mask)
        _os.chmod(temporary, 0o666 & ~mask)
        _os.replace(temporary, _os.path.realpath(dst))
    except BaseException:
        _os.remove(temporary)
        raise


def convert(src, dst, tolerance=None):
    """Converts between VDA-FS and STEP, IGES or BREP; the formats come from the
    extensions (.vda, .stp/.step, .igs/.iges, .brep), and one side is a shape
    file. tolerance: edge, sewing and approximation tolerance in model units;
    None takes the header's linear tolerance for VDA-FS input, 0.001 for
    shape files. dst appears only when the whole write succeeded.

    Returns a dict: tolerance, converted (a list of (keyword, name, sequence,
    code, what it became)), approximated and left_out (lists of Diagnostic,
    each also given as a RuntimeWarning) and messages (Open CASCADE's own
    output). ValueError for extensions that name no conversion or a dst that
    is src; ReadError when src cannot be read whole (nothing is written);
    WriteError or OSError when dst cannot be written; vda.Error when this vda
    was built without Open CASCADE.
    """
    if not has_conversion:
        raise Error("conversion is not available: this vda was built without Open CASCADE")
    # The warnings of what was left out point at the caller, not at this module.
    caught = []
    try:
        with _warnings.catch_warnings(record=True) as caught:
            _warnings.simplefilter("always")
            return _convert(src, dst, tolerance)
    finally:
        for w in caught:
            _warnings.warn(w.message, w.category, stacklevel=2)


def _convert(src, dst, tolerance):
    src_ext, dst_ext = _extension(src), _extension(dst)
    from_shapes, to_shapes = src_ext in _SHAPE_EXTENSIONS, dst_ext in _SHAPE_EXTENSIONS
    if not to_shapes and dst_ext not in _VDA_EXTENSIONS:
        raise ValueError(f"{_os.fsdecode(_os.fspath(dst))}: the format comes from the extension: "
                         ".vda, .stp/.step, .igs/.iges or .brep")
    if not from_shapes and not to_shapes:
        raise ValueError("both sides are VDA-FS: vda.read(src).write(dst) writes a file anew")
    same = _os.path.abspath(src) == _os.path.abspath(dst)
    if not same and _os.path.exists(src) and _os.path.exists(dst):
        same = _os.path.samefile(src, dst)
    if same:
        raise ValueError(f"{_os.fsdecode(_os.fspath(dst))} is the input; convert never changes its input")
    read_summary = None
    if from_shapes:
        f, read_summary = _vda._read_shape_file(src, tolerance)
    else:
        f = read(src, strict=True)
    with f:
        if not to_shapes:
            _write_atomically(f, dst)
            return read_summary
        summary = f.export(dst, tolerance=tolerance)
    if read_summary is not None:
        # What the read of the shape file approximated or left out counts too.
        for key in ("approximated", "left_out"):
            summary[key] = read_summary[key] + summary[key]
        summary["messages"] = read_summary["messages"] + summary["messages"]
    return summary
