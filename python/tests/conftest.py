import os
import sys

# Run by hand (python3 -m pytest python/tests), the module comes from the
# default build tree; under ctest PYTHONPATH names it.
try:
    import vda  # noqa: F401
except ImportError:
    from helpers import SOURCE_DIR

    sys.path.insert(0, os.fspath(SOURCE_DIR / "build" / "default" / "python"))
    import vda  # noqa: F401


def pytest_configure(config):
    config.addinivalue_line("markers", "packaging: installs the package with cmake and with pip (slow)")
