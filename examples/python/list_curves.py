#!/usr/bin/env python3
"""Lists the curves of a VDA-FS file and, with geometry, their lengths; writes its faces as OBJ.

    python3 examples/python/list_curves.py [FILE.vda] [MESH.obj]

FILE defaults to examples/bracket.vda. Lengths and the mesh need the vda
package built with the geometry library (vda.has_geometry); without it the
script lists each curve's segments and parameter range.
"""

import math
import pathlib
import sys

import vda

TOLERANCE = 0.01  # chord tolerance, in the file's length unit


def polyline_length(points):
    return sum(math.dist(a, b) for a, b in zip(points, points[1:]))


def write_obj(f, path):
    """Every face's triangles as an OBJ group of its own."""
    with open(path, "w", encoding="ascii") as out:
        first = 1
        for face in f.entities("FACE"):
            vertices, triangles = face.mesh(TOLERANCE)
            out.write(f"g {face.name}\n")
            out.writelines(f"v {x:.9g} {y:.9g} {z:.9g}\n" for x, y, z in vertices)
            out.writelines(f"f {i + first} {j + first} {k + first}\n" for i, j, k in triangles)
            first += len(vertices)


def main(argv):
    path = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "bracket.vda"
    with vda.read(path) as f:
        curves = f.entities("CURVE")
        print(f"{path.name}: {len(f)} entities, {len(curves)} curves")
        for curve in curves:
            segments = curve.segments
            span = f"{segments[0].start:g} to {segments[-1].end:g}" if segments else "empty"
            line = f"  {curve.name:<8} {len(segments)} segments, parameter {span}"
            if vda.has_geometry:
                line += f", length {polyline_length(curve.polyline(TOLERANCE)):.3f}"
            print(line)
        if len(argv) > 2:
            if vda.has_geometry:
                write_obj(f, argv[2])
                print(f"mesh written to {argv[2]}")
            else:
                print("no mesh: this vda package was built without the geometry library")
        for problem in f.check():
            print(problem)


if __name__ == "__main__":
    main(sys.argv)
