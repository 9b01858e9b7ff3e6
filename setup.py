"""Builds the vda package's extension with CMake (see pyproject.toml).

The extension and the libraries it links (libvda, and libvda_geom and
libvda_occt when they are built) go into the package directory; the extension finds them next to
itself. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (by default the
cores this process may use, 8 at most).
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def usable_cores():
    # os.cpu_count() counts the machine's, not the ones taskset or a
    # container leaves this process.
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, usable_cores()))
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVDA_BUILD_TESTS=OFF", "-DVDA_BUILD_TOOLS=OFF", "-DVDA_BUILD_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "vda_python", "-j", jobs])
        with tempfile.TemporaryDirectory() as staging:
            # Installing gives the module its installed run path ($ORIGIN first).
            subprocess.check_call(["cmake", "--install", str(build), "--prefix", staging, "--component", "python"])
            modules = list(Path(staging).rglob("vda/" + ext.name.split(".")[-1] + "*"))
            if len(modules) != 1:
                raise RuntimeError(f"expected one built module, found {modules}")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(modules[0], target)
        # libvda, and libvda_geom and libvda_occt when the module links them,
        # under the names the module asks for (their sonames).
        for name, needed, folder in (("libvda", True, build), ("libvda_geom", False, build),
                                     ("libvda_occt", False, build / "src" / "convert")):
            libraries = [p for p in folder.glob(name + ".so.*") if p.name.count(".") == 2]
            if len(libraries) > 1 or (needed and not libraries):
                raise RuntimeError(f"expected one {name}.so.N, found {libraries}")
            for library in libraries:
                shutil.copyfile(library, target.parent / library.name)


setup(ext_modules=[CMakeExtension("vda._vda")], cmdclass={"build_ext": CMakeBuild})
