"""Builds the compiled part of the package tavek (tavek._core) with the project's CMake build,
for the interpreter that runs this script, and packs it with the modules of python/tavek.

    python3 -m pip install --no-build-isolation .

The CMake build lies in build-python/ of the source tree (setuptools' own files in its folder
setuptools/) and is reused by the next install. Environment: CMAKE_BUILD_PARALLEL_LEVEL (compile
jobs; default: the number of processors), CMAKE_CXX_COMPILER_LAUNCHER (e.g. ccache).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version of the CMake project, the one place it is written."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(tavek VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Configures and builds the CMake target tavek_python, then copies the module it makes to
    where setuptools packs it."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("tavek: building the Python module needs CMake (Debian: cmake)")
        # One level below the source tree, as build/ of a plain CMake build: the same relative
        # paths let a compiler cache (CCACHE_BASEDIR) serve one build's objects to the other.
        build_dir = ROOT / "build-python"
        configure = [cmake, "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release", "-DTAVEK_TESTS=OFF",
                     "-DTAVEK_BENCH=OFF", "-DTAVEK_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run([cmake, "--build", str(build_dir), "--target", "tavek_python", "--parallel", jobs], check=True)
        built = sorted((build_dir / "python" / "tavek").glob("_core.*"))
        if len(built) != 1:
            sys.exit(f"tavek: the CMake build made {len(built)} modules _core.* in {build_dir}/python/tavek, not one")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("tavek._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python/setuptools"}},
)
