"""The package as users get it: cmake --install, pkg-config, and pip in a virtual environment."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from helpers import EXAMPLES, SOURCE_DIR

pytestmark = pytest.mark.packaging

# Run in a fresh interpreter: which vda it imports, which libvda it maps,
# and that it reads.
PROBE = r"""
import sys, vda
maps = [line.split()[-1] for line in open("/proc/self/maps") if "libvda.so" in line]
f = vda.read(sys.argv[1])
print(vda.__file__)
print(sorted(set(maps))[0])
print(len(f), f["C1"].num_segments)
"""


def probe(python, cwd, pythonpath=None):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    if pythonpath:
        env["PYTHONPATH"] = os.fspath(pythonpath)
    run = subprocess.run([os.fspath(python), "-c", PROBE, os.fspath(EXAMPLES / "bracket.vda")], cwd=cwd, env=env,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.split("\n")[:3]


def test_cmake_install_puts_an_importable_package_in_the_prefix(tmp_path):
    build = os.environ.get("VDA_BINARY_DIR")
    if not build:
        pytest.skip("VDA_BINARY_DIR names no build tree")
    prefix = tmp_path / "usr"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
    (package,) = prefix.rglob("vda/__init__.py")
    site = package.parent.parent
    assert site.name in ("site-packages", "dist-packages")
    module, library, counts = probe(os.environ.get("VDA_PYTHON", sys.executable), tmp_path, site)
    assert pathlib.Path(module).is_relative_to(prefix)
    assert pathlib.Path(library).is_relative_to(prefix)  # the installed libvda, not the build tree's
    assert counts == "12 4"


def test_pip_installs_offline_into_a_virtual_environment(tmp_path):
    if shutil.which("cmake") is None:
        pytest.skip("no cmake")
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR, source, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build", "out", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    python = os.environ.get("VDA_PYTHON", sys.executable)
    subprocess.run([python, "-m", "venv", "--system-site-packages", venv], check=True)
    pip = subprocess.run([venv / "bin" / "python", "-m", "pip", "install", "--no-build-isolation", "--no-index",
                          "--no-cache-dir", source], capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    module, library, counts = probe(venv / "bin" / "python", tmp_path)
    assert pathlib.Path(module).is_relative_to(venv)
    assert pathlib.Path(library).is_relative_to(venv)
    assert counts == "12 4"


@pytest.mark.parametrize("where", ["installed", "moved"])
def test_pkg_config_builds_a_host_against_the_installed_library(where, tmp_path):
    build = os.environ.get("VDA_BINARY_DIR")
    compiler = os.environ.get("CXX") or shutil.which("c++")
    if not build or shutil.which("pkg-config") is None or compiler is None:
        pytest.skip("needs VDA_BINARY_DIR, pkg-config and a C++ compiler")
    prefix = tmp_path / "usr"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
    if where == "moved":  # the file names no prefix of its own
        prefix = prefix.rename(tmp_path / "elsewhere")
    (pc,) = prefix.rglob("pkgconfig/vda.pc")
    env = {k: v for k, v in os.environ.items() if k not in ("PKG_CONFIG_PATH", "PKG_CONFIG_LIBDIR")}
    env["PKG_CONFIG_PATH"] = os.fspath(pc.parent)

    def pkg_config(*args):
        return subprocess.run(["pkg-config", *args, "vda"], env=env, check=True, capture_output=True,
                              text=True).stdout.split()

    libdir = pathlib.Path(pkg_config("--variable=libdir")[0]).resolve()
    includedir = pathlib.Path(pkg_config("--variable=includedir")[0]).resolve()
    assert (libdir / "libvda.so").exists() and (includedir / "vda" / "vda.h").exists()
    assert libdir.is_relative_to(prefix) and includedir.is_relative_to(prefix)
    host = tmp_path / "host"
    compile = subprocess.run([compiler, os.fspath(EXAMPLES / "host" / "main.cpp"), "-o", host,
                              *pkg_config("--cflags", "--libs")], capture_output=True, text=True)
    assert compile.returncode == 0, compile.stderr
    run = subprocess.run([host, EXAMPLES / "bracket.vda", tmp_path / "moved.vda"], capture_output=True, text=True,
                         env={**env, "LD_LIBRARY_PATH": os.fspath(libdir)})
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith(f"{EXAMPLES / 'bracket.vda'}: 12 entities")


def test_cmake_package_offers_the_conversion_as_a_component(tmp_path):
    """find_package(vda COMPONENTS occt) gives vda::occt; without it no Open CASCADE is looked for."""
    build = os.environ.get("VDA_BINARY_DIR")
    if not build or shutil.which("cmake") is None:
        pytest.skip("needs VDA_BINARY_DIR and cmake")
    if not list(pathlib.Path(build).rglob("libvda_occt.so")):
        pytest.skip("this build has no vda_occt (Open CASCADE not found)")
    prefix = tmp_path / "usr"
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, capture_output=True)
    host = tmp_path / "host"
    host.mkdir()
    (host / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(occt_host LANGUAGES CXX)\n"
        "find_package(vda REQUIRED COMPONENTS occt)\n"
        "add_executable(occt_host main.cpp)\n"
        "target_link_libraries(occt_host PRIVATE vda::occt)\n")
    (host / "main.cpp").write_text(
        '#include <fstream>\n#include <iostream>\n#include "vda/vda.h"\n#include "vda/convert/vdaConvert.h"\n'
        "int main(int argc, char** argv) {\n"
        "  std::ifstream in(argv[1], std::ios::binary);\n"
        "  vdaFile file;\n"
        "  if (!file.read(in, std::cerr)) return 2;\n"
        "  vdaConvertOptions options;\n"
        "  vdaConvertReport report;\n"
        "  return vda_write_shape_file(file, argv[2], vdaShapeStep, options, report) ? 0 : 1;\n"
        "}\n")
    configure = subprocess.run(["cmake", "-S", host, "-B", tmp_path / "host-build", f"-DCMAKE_PREFIX_PATH={prefix}"],
                               capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    compile = subprocess.run(["cmake", "--build", tmp_path / "host-build"], capture_output=True, text=True)
    assert compile.returncode == 0, compile.stdout + compile.stderr
    libdir = next(prefix.rglob("libvda_occt.so")).parent
    step = tmp_path / "bracket.step"
    run = subprocess.run([tmp_path / "host-build" / "occt_host", EXAMPLES / "bracket.vda", step],
                         capture_output=True, text=True, env={**os.environ, "LD_LIBRARY_PATH": os.fspath(libdir)})
    assert run.returncode == 0, run.stderr
    assert step.read_text(encoding="latin-1").startswith("ISO-10303-21;")

    # A component this package does not have is an error, not a silent success.
    (host / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\nproject(occt_host LANGUAGES CXX)\n"
        "find_package(vda REQUIRED COMPONENTS nosuch)\n")
    missing = subprocess.run(["cmake", "-S", host, "-B", tmp_path / "missing-build", f"-DCMAKE_PREFIX_PATH={prefix}"],
                             capture_output=True, text=True)
    assert missing.returncode != 0
    assert "nosuch" in missing.stdout + missing.stderr
