#!/usr/bin/env python3
"""Reading a large generated file from Python against the plain C++ read.

    /usr/bin/python3 bench/python_read.py [--size MB [--kind parts|small] | --file VDA] [--rounds N] [--build DIR] [--dir DIR]

Generates a file with vda_generate (or takes --file as it is), then alternates rounds of vda.read(path)
(the File made and filled, as a script gets it) and of a bare
vdaFile::read of the same file timed inside the same library build, and
reports the median of the per-round ratios. The last line reads
`python/c++=N.NN`. Build the bench preset first (cmake --preset bench &&
cmake --build --preset bench); the module and the generator come from --build
(default build/bench, else build/default).
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def find_build(requested):
    candidates = [pathlib.Path(requested)] if requested else [ROOT / "build" / "bench", ROOT / "build" / "default"]
    for build in candidates:
        if (build / "python" / "vda" / "__init__.py").is_file():
            return build
    sys.exit("python_read: no built vda module in " + ", ".join(map(str, candidates)))


def find_generator(build):
    for path in (build / "bench" / "vda_generate", ROOT / "build" / "bench" / "bench" / "vda_generate"):
        if path.is_file():
            return path
    sys.exit("python_read: no vda_generate (build the bench preset)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=float, default=20.0, help="size of the generated file in MB")
    parser.add_argument("--kind", choices=("parts", "small"), default="parts", help="the kind of generated file")
    parser.add_argument("--file", help="a file to read instead of a generated one (vda_bench passes its own)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", help="build tree holding python/vda and bench/vda_generate")
    parser.add_argument("--dir", default=tempfile.gettempdir(), help="where the generated file goes")
    args = parser.parse_args()

    build = find_build(args.build)
    sys.path.insert(0, os.fspath(build / "python"))
    import vda

    if args.file:
        path = pathlib.Path(args.file)
    else:
        path = pathlib.Path(args.dir) / f"vda_python_read_{os.getpid()}.vda"
        subprocess.run([os.fspath(find_generator(build)), "--kind", args.kind, str(args.size), os.fspath(path)],
                       check=True)
    try:
        vda.read(path).close()  # warm the page cache
        ratios = []
        for _ in range(max(1, args.rounds)):
            start = time.perf_counter()
            f = vda.read(path)
            python_seconds = time.perf_counter() - start
            entities = len(f)
            f.close()
            cxx_seconds = vda._vda._cxx_read_seconds(os.fspath(path))
            ratios.append(python_seconds / cxx_seconds)
            print(f"{path.stat().st_size / 1e6:.1f} MB, {entities} entities: python {python_seconds:.3f} s, "
                  f"c++ {cxx_seconds:.3f} s")
    finally:
        if not args.file:
            path.unlink(missing_ok=True)
    print(f"python/c++={statistics.median(ratios):.2f}")


if __name__ == "__main__":
    main()
