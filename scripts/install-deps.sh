#!/usr/bin/env bash
# Installs what building and testing libvda needs on a fresh Debian machine,
# skipping whatever is already there. Safe to run again.
set -euo pipefail

packages=()
need() {  # need PACKAGE CHECK...: queue PACKAGE unless CHECK succeeds
  local package=$1; shift
  "$@" >/dev/null 2>&1 || packages+=("$package")
}
have_file() { [[ -e $1 ]]; }
have_glob() { compgen -G "$1" >/dev/null; }
have_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

need cmake command -v cmake
need g++ command -v g++
need make command -v make
# The presets build with Ninja, which runs as many jobs as there are cores.
need ninja-build command -v ninja
need libgtest-dev have_file /usr/include/gtest/gtest.h
need libgmock-dev have_file /usr/include/gmock/gmock.h
need libbenchmark-dev have_file /usr/include/benchmark/benchmark.h
need locales have_file /usr/sbin/locale-gen
need python3 command -v python3
# The Python package: Debian's interpreter builds and tests it (pip's offline
# build in a virtual environment uses its setuptools and wheel).
need python3-dev have_glob '/usr/include/python3*/Python.h'
need pybind11-dev have_file /usr/include/pybind11/pybind11.h
need python3-pytest /usr/bin/python3 -c 'import pytest'
need python3-numpy /usr/bin/python3 -c 'import numpy'
need python3-venv /usr/bin/python3 -c 'import ensurepip'
need python3-setuptools /usr/bin/python3 -c 'import setuptools'
need python3-wheel /usr/bin/python3 -c 'import wheel'
# vda.batch runs on a Dask cluster; its tests start a LocalCluster.
need python3-dask /usr/bin/python3 -c 'import dask'
need python3-distributed /usr/bin/python3 -c 'import distributed'
# The tool's interface (CLI11).
need libcli11-dev have_file /usr/include/CLI/CLI.hpp
# vdafs view embeds three.js; its tests drive Chromium through puppeteer-core
# and check glTF with the Khronos validator (npm packages, tools/vdafs/viewer).
need nodejs command -v node
need npm command -v npm
need chromium command -v chromium
# vda_occt, the conversion through Open CASCADE; its CMake files link TBB.
need libocct-data-exchange-dev have_file /usr/include/opencascade/STEPCAFControl_Writer.hxx
need libocct-modeling-algorithms-dev have_file /usr/include/opencascade/BRepBuilderAPI_Sewing.hxx
need libtbb-dev have_file /usr/lib/x86_64-linux-gnu/libtbb.so
need clang command -v clang++
need libclang-rt-14-dev have_glob '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'

sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi

if ((${#packages[@]})); then
  echo "install-deps: installing ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

# The locale tests read and write under a comma-decimal locale.
if ! have_locale; then
  echo "install-deps: generating de_DE.UTF-8"
  if [[ -f /etc/locale.gen ]] && grep -q '^# *de_DE.UTF-8' /etc/locale.gen; then
    $sudo sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen >/dev/null || echo "install-deps: locale-gen failed; the comma-locale tests will say they skipped"
fi

# The viewer's npm packages, at the versions its lock file pins.
viewer="$(cd "$(dirname "$0")/.." && pwd)/tools/vdafs/viewer"
if [[ -f $viewer/package-lock.json ]] && command -v npm >/dev/null 2>&1; then
  if ! (cd "$viewer" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    echo "install-deps: npm ci failed in tools/vdafs/viewer; vdafs view and its tests will say they are unavailable"
  fi
fi
