# SPDX-License-Identifier: BSD-2-Clause
# The types of psnr's functions, for editors and type checkers; each
# signature is the one its docstring opens with.
import os
from typing import Any, BinaryIO, Sequence, Union

import numpy
import pandas

# A sequence: a path, an open binary file, a descriptor, or video in memory.
Buffer = Union[bytearray, memoryview, numpy.ndarray]
# Frames: an array of one frame or a stack, three (Y, U, V), or a decoder's frame.
Frames = Union[numpy.ndarray, Sequence[numpy.ndarray], Any]

__version__: str

class Result:
    @property
    def frames(self) -> numpy.ndarray: ...
    @property
    def summary(self) -> dict[str, Any]: ...
    @property
    def mean(self) -> float: ...
    def to_pandas(self) -> pandas.DataFrame: ...

def measure(source: str | bytes | os.PathLike | int | BinaryIO | Buffer,
            distorted: str | bytes | os.PathLike | int | BinaryIO | Buffer, *,
            width: int | None = None, height: int | None = None,
            pixel_format: str | None = None, planes: str = "y",
            peak: float | None = None, identical: str | None = None,
            threads: int = 0, strict: bool = False, crop: str | None = None,
            bit_depth: int | None = None, skip_source: int = 0,
            skip_distorted: int = 0, frames: int = 0,
            align: str | int | None = None, convention: str = "ffmpeg") -> Result: ...
def compare(reference: Frames, distorted: Frames, *, convention: str = "ffmpeg",
            peak: float | None = None, identical: str | None = None,
            crop: str | None = None) -> float | numpy.ndarray | dict[str, float | numpy.ndarray]: ...
def bd_rate(anchor: Sequence[tuple[float, float]], test: Sequence[tuple[float, float]], *,
            method: str = "pchip") -> float: ...
def bd_psnr(anchor: Sequence[tuple[float, float]], test: Sequence[tuple[float, float]]) -> float: ...
def version() -> str: ...
