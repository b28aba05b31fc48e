"""The Python module, built by CMake: pip install --no-build-isolation .

Uses only the build tools and packages of the system (setuptools, CMake,
pybind11, numpy from Debian; scripts/install-deps.sh installs them)."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(polyarc VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


class CMakeBuild(build_ext):
    """Builds the native module with the project's own CMake build."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DPOLYARC_TESTS=OFF", "-DPOLYARC_BENCH=OFF", "-DPOLYARC_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_polyarc", "-j", str(os.cpu_count() or 1)],
                       check=True)
        built = next((build / "python" / "polyarc").glob("_polyarc*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="polyarc",
    version=VERSION,
    description="Closed outlines approximated by exactly M straight pieces and circular arcs",
    packages=["polyarc"],
    package_dir={"": "python"},
    ext_modules=[Extension("polyarc._polyarc", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    python_requires=">=3.9",
    zip_safe=False,
)
