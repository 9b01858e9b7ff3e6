#!/usr/bin/env python3
"""Lists the curves of a VDA-FS file and, with geometry, their lengths; exports a mesh.

    python3 examples/python/list_curves.py [FILE.vda] [MESH.obj|.stl|.ply]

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
                summary = f.export(argv[2], tolerance=TOLERANCE)
                print(f"mesh written to {argv[2]}: {summary['triangles']} triangles")
            else:
                print("no mesh: this vda package was built without the geometry library")
        for problem in f.check():
            print(problem)


if __name__ == "__main__":
    main(sys.argv)
