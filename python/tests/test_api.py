"""The package's surface: documented, and its example script runs."""

import os
import subprocess
import sys

import vda
from helpers import EXAMPLES, SOURCE_DIR


def test_every_public_class_member_and_function_is_documented():
    missing = []
    for name in vda.__all__:
        obj = getattr(vda, name)
        if not (getattr(obj, "__doc__", None) or "").strip() and not isinstance(obj, bool):
            missing.append(name)
        if isinstance(obj, type) and not issubclass(obj, BaseException):
            for attr, value in vars(obj).items():
                if not attr.startswith("_") and not (getattr(value, "__doc__", None) or "").strip():
                    missing.append(f"{name}.{attr}")
    assert missing == []
    assert "Reading, editing and writing" in vda.__doc__
    assert vda.File.__module__ == "vda" and vda.Curve.__mro__[1] is vda.Entity


def test_the_example_lists_the_curves():
    script = SOURCE_DIR / "examples" / "python" / "list_curves.py"
    run = subprocess.run([sys.executable, os.fspath(script), os.fspath(EXAMPLES / "bracket.vda")],
                         capture_output=True, text=True, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "bracket.vda: 12 entities, 1 curves"
    assert lines[1].split()[:3] == ["C1", "4", "segments,"]
