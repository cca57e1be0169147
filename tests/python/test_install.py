"""cmake --install puts the package into the interpreter's platform
site-packages directory under the install prefix, where it imports and
navigates."""
import os
import pathlib
import subprocess
import sys
import sysconfig

import pytest


def test_installed_package_imports(tmp_path):
    build = os.environ.get("GEONAV_BUILD_DIR")
    if not build:
        pytest.skip("GEONAV_BUILD_DIR (the CMake build tree) is not set")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=300)
    found = sorted(prefix.rglob("geonav/__init__.py"))
    assert len(found) == 1
    site = found[0].parent.parent
    version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
    leaf = pathlib.Path(sysconfig.get_path("platlib")).name  # dist-packages on Debian
    assert site == prefix / "lib" / version / leaf
    assert list((site / "geonav").glob("_geonav*.so"))
    env = dict(os.environ, PYTHONPATH=str(site))
    code = ("import geonav, importlib.metadata as m; n = geonav.Navigator.sample(); "
            "assert m.version('geonav') == geonav.__version__, m.version('geonav'); "
            "print(geonav.__file__); print(n.ll_to_lp(50.0, -150.0)[0])")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    where, line = out.stdout.split()
    assert pathlib.Path(where).is_relative_to(site)
    assert abs(float(line) - 3617.9241) < 1e-4
