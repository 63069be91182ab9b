"""The package kovalt, built with CMake as pybind11's own CMake example builds its module: the
module on rangecard's case layer, from the source tree above this folder, into the package
folder of the wheel. Needs CMake, a C++20 compiler, nlohmann-json, pybind11 and Python's
headers; nothing is downloaded.

    pip install --no-build-isolation --no-index ./python
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent


def version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(Kovalt VERSION ([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # CMake lays out the whole package there: the module, the stubs and the drag tables.
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build_dir),
                        "-DCMAKE_BUILD_TYPE=Release", "-DKV_BUILD_PROGRAMS=OFF",
                        "-DKV_BUILD_TESTS=OFF", "-DKV_BUILD_BENCH=OFF", "-DKV_BUILD_PYTHON=ON",
                        "-DPython_EXECUTABLE=" + sys.executable,
                        "-DKV_PYTHON_PACKAGE_DIR=" + str(package_dir)], check=True)
        build = ["cmake", "--build", str(build_dir), "--target", "kv_python_package"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(build, check=True)


setup(
    name="kovalt",
    version=version(),
    description="Small-arms exterior ballistics: Kovalt's engine with rangecard's options",
    long_description=__doc__,
    packages=["kovalt"],
    package_dir={"kovalt": "kovalt"},
    package_data={"kovalt": ["py.typed"]},
    ext_modules=[CMakeExtension("kovalt._kovalt")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    # NumPy (and pandas, for frames) come from the system, as the interpreter's do; declared,
    # pip would look for NumPy to put into a --target folder, and find none offline.
    zip_safe=False,
)
