# SPDX-License-Identifier: BSD-2-Clause
# Builds the compiled half of the package for pip: the project's CMake
# configured for the running interpreter, libpsnr linked into the module so
# that the wheel needs no libpsnr on the system, and the decoding layer in
# where FFmpeg's headers are found (it loads FFmpeg's libraries when a
# video needs them). The version is the project's own.
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake_lists:
        return re.search(r"project\(psnr VERSION ([0-9.]+)", cmake_lists.read()).group(1)


class cmake_build(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DPSNR_BUILD_TESTS=OFF",
                     "-DPSNR_PYTHON_WHEEL=ON", "-DPython3_EXECUTABLE=" + sys.executable]
        try:  # pybind11 from PyPI, in an isolated build; else the system's (Debian: pybind11-dev)
            import pybind11
            configure.append("-Dpybind11_DIR=" + pybind11.get_cmake_dir())
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count() or 1), "--target", "psnr_python"],
                       check=True)
        built = glob.glob(os.path.join(build, "python", "psnr", "_psnr*.so"))
        if not built:
            sys.exit("the CMake build made no module: are pybind11 and Python's headers installed?")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


# Out of the CMake build folders that build* names.
setup(version=project_version(), ext_modules=[Extension("psnr._psnr", sources=[])],
      cmdclass={"build_ext": cmake_build}, options={"build": {"build_base": "build-python"}})
