# SPDX-License-Identifier: BSD-2-Clause
# The package psnr: the compiled module's functions under the package's
# name; __init__.pyi gives their types to editors and type checkers.
from psnr._psnr import Result, __doc__, bd_psnr, bd_rate, compare, measure, version

__all__ = ["Result", "bd_psnr", "bd_rate", "compare", "measure", "version"]
__version__ = version()
Result.__module__ = __name__
