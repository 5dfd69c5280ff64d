// SPDX-License-Identifier: BSD-2-Clause
// The Python module's manual, as help(psnr) shows it: the module's, each
// function's and the result's docstrings.
#pragma once

// Each text is a raw string literal, so its quotes, line breaks and blank lines reach the
// docstring as written. The error claims follow the code: ValueError comes from compare's shape
// and format checks, OSError naming the input from open_measured_input, and MemoryError from a
// thrown std::bad_alloc, which pybind11 turns into MemoryError.
inline constexpr const char* module_doc =
    R"(PSNR of distorted video against its source, as the psnr tool measures it.

psnr.measure(source, distorted, ...) measures two sequences, raw YUV, Y4M or
any video FFmpeg decodes (mp4, mkv, webm, ivf, H.264, HEVC, VP9, AV1...),
from paths, open binary files, descriptors or bytes-like objects, every
plane and bit depth from 8 to 16, and returns a psnr.Result: each frame's
values, the run's summary and the psnr tool's figure.

psnr.compare(reference, distorted, ...) measures frames held in numpy
arrays of uint8 or uint16 samples, one frame (H x W) or a stack (N x H x W),
laid out with any strides, without a copy.

Both release the GIL while they measure, so threads measure at once. They
raise ValueError for a size, format or option that cannot be measured,
OSError naming the input that cannot be read, and MemoryError. measure()
may read files through maps, and holds a SIGBUS handler while it does; every
SIGBUS that is not its own goes to the handler that was there before, such
as faulthandler's. Built on libpsnr; psnr.version() is its version.)";

// The signature comes first, then a blank line, then prose, as for every function here. The input
// kinds follow open_measured_input's order of tests: str, bytes or __fspath__ is a path, an int is
// a descriptor (EBADF where it is not open), an object with fileno gives its descriptor, and any
// other buffer is copied into a memory file. A change to that order belongs here too.
inline constexpr const char* measure_doc =
    R"(measure(source: str | bytes | os.PathLike | int | BinaryIO | Buffer,
        distorted: str | bytes | os.PathLike | int | BinaryIO | Buffer, *,
        width: int | None = None, height: int | None = None,
        pixel_format: str | None = None, planes: str = "y",
        peak: float | None = None, identical: str | None = None,
        threads: int = 0, strict: bool = False, crop: str | None = None,
        bit_depth: int | None = None, skip_source: int = 0,
        skip_distorted: int = 0, frames: int = 0,
        align: str | int | None = None, convention: str = "ffmpeg") -> Result

Compares whole frame pairs of two sequences until either ends. Each input
is a path (str, bytes or os.PathLike), an open binary file or a descriptor
(read from where its descriptor stands, left open), or video in memory as
any other bytes-like object (bytearray, memoryview, a numpy array). A Y4M
input gives the size and layout in its header; raw YUV needs width, height
and pixel_format, ffmpeg's name of the layout ("yuv420p", "yuv422p10le",
"gray12le", "uyvy422", "yuyv422", "nv12", "p010le", ...), which a Y4M header
must then match. Samples of 9 to 16 bits are 16-bit little-endian words.
Without them, where either input is not Y4M both are decoded by FFmpeg's
libraries: frames pair in presentation order, cropped as the codec says,
and summary["inputs"] says what each was. Both inputs are read to their
ends, a pipe waited for.

planes: "y" (luma) or "yuv" (every plane the layout has).
convention: whose figures: "ffmpeg" (peak 2^bits - 1, a plane with no
difference infinite), "x264", "libvmaf", "aom-ctc", "jvet" or "zero" (1.1's
rule: 0 dB); each fixes the peak and the identical planes' value, and
summary[convention] holds its figures under its own names, as libpsnr's
manual (psnr_convention) gives their formulas.
peak: a sample's peak; None for the convention's.
identical: how a plane with no difference counts: "zero" (0 dB, as the psnr
tool counts it), "inf", or "cap:DB", which also caps every other value;
None for the convention's.
threads: at most this many threads (more than 16 means 16); 0 for as many
as help.
crop: "WxH" or "WxH+X+Y", the window of every frame compared (1920x1080 of
a 1920x1088 coded frame); None for the whole frame.
bit_depth: decoded inputs compared at this many bits, samples of fewer
shifted left (an 8-bit source against a 10-bit encode).
skip_source, skip_distorted: frames left out at the start of each input.
frames: at most this many frame pairs; 0 for all.
align: "auto" (a window of 5 frames), "auto=K" or K: pair frames by least
luma error within K frames, following an encode that starts late or early,
drops source frames or repeats one; summary["alignment"] then says what was
found (as psnr-report's JSON), and frames gains a source_frame column
wherever a pair's frames differ (skip_* too). A static scene keeps the
in-order pairing. None: frames pair in order.

Where an input ends inside a frame, the inputs hold different numbers of
whole frames, or no frame pair was compared, measure() warns with a
RuntimeWarning, as psnr-report does; strict=True raises ValueError instead.)";

// These claims mirror compare. planes_of takes an array, a sequence of three arrays, or an object
// with planes and format. layout_of allows chroma of whole size or half rounded up: a 5x3 luma
// allows 3x2 chroma as yuv420p. Plain uint16 samples are measured at 16 bits, hence peak 65535,
// while a decoder's frame of 10 or 12 bits keeps its own depth.
inline constexpr const char* compare_doc =
    R"(compare(reference: Frames, distorted: Frames, *, convention: str = "ffmpeg",
        peak: float | None = None, identical: str | None = None,
        crop: str | None = None) -> float | numpy.ndarray | dict[str, float | numpy.ndarray]

The PSNR of numpy arrays of one shape and dtype: one frame (H x W) gives a
float, a stack (N x H x W) an array of N frame values. A YUV frame as its
three planes, a sequence of three arrays (Y, U, V; a stack each for N
frames) with chroma of half or whole the width and height, or a decoder's
frame with its planes (PyAV's VideoFrame of a planar format), gives a dict
of "y", "u", "v" and "all" (every sample pooled). Samples are uint8 or
uint16 (peak 255 or 65535 unless given), with any strides: a slice of a
larger array is read where it lies. Each value is libpsnr's PSNR of the
frame, as scikit-image's peak_signal_noise_ratio gives it with
data_range=peak; a frame with no difference counts as identical says
("zero": 0 dB, "inf", "cap:DB"), or else as the convention says (as
measure's; ffmpeg's and scikit-image's inf). crop="WxH+X+Y" compares that
window alone.)";

// bd_rate accepts only "pchip" and "cubic" and raises ValueError naming any other value. The curve
// errors listed here reach Python as ValueError carrying the library's own message text.
inline constexpr const char* bd_rate_doc =
    R"(bd_rate(anchor: Sequence[tuple[float, float]], test: Sequence[tuple[float, float]], *,
        method: str = "pchip") -> float

The Bjontegaard delta rate of the test encoder against the anchor: the
percentage of bitrate it spends more at equal quality (negative: it saves).
Each curve is a sequence of (bitrate, quality) pairs, bitrates in one unit.
method "pchip" (AOM's: log rate interpolated over quality by monotone
piecewise cubics at 100 samples of the quality both reach, inf taken as
100, of equal qualities the lower rate kept) or "cubic" (Bjontegaard's
least-squares cubic, at least four points). ValueError where a curve's
rate does not rise with quality (pchip) or the curves do not overlap.)";

// There is no method keyword, because bd_psnr always passes the library's cubic BD-PSNR method, so
// the text describes only the cubic fit.
inline constexpr const char* bd_psnr_doc =
    R"(bd_psnr(anchor: Sequence[tuple[float, float]], test: Sequence[tuple[float, float]]) -> float

The Bjontegaard delta quality of the test encoder against the anchor: the
mean difference of quality (dB) over the log rates both reach, each curve's
quality a least-squares cubic of log rate (at least four points).)";

// As a worked weighted figure, Y 40 dB, U 44 dB and V 44 dB give (6*40 + 44 + 44) / 8 = 328 / 8 =
// 41.0 dB. With planes="y" there are no U and V values to weigh, so the text promises weighted
// only with three planes.
inline constexpr const char* result_doc = R"(What psnr.measure found, with psnr-report's names.

frames: a numpy structured array, a row per frame pair: frame, sse_y,
        psnr_y (and sse_u, psnr_u, sse_v, psnr_v with planes="yuv").
summary: a dict of every figure libpsnr names, as psnr-report's JSON holds
         them: "frames", and per plane "y" (and "u", "v") and for every
         measured sample pooled, "all", a dict of "mean" (of the frame
         values), "global" (of the pooled error, as x264's Global), "min"
         and "max", "min_frame" and "max_frame" where they first lie,
         "stddev", "harmonic_mean", the percentiles "p1" to "p99" (as
         numpy.percentile gives them) and "identical_frames";
         "weighted", (6 Y + U + V) / 8, with three planes; "tool_mean";
         the convention's figures under its name ("ffmpeg": {"y", "u",
         "v", "average", "min", "max"}, ...); for decoded inputs
         "inputs", a dict of "source" and "distorted", each its "container", "codec", "width", "height",
         "pixel_format", "frame_rate", "frames" and "bitrate" (bits per
         second of the stream over its frames).
mean: the psnr tool's figure, summary["tool_mean"]: the mean of the luma
      values with identical frames at 0 dB and nothing capped.
to_pandas(): the frames as a pandas DataFrame, where pandas is installed.)";

inline constexpr const char* version_doc = R"(version() -> str

libpsnr's version, such as "1.2.0".)";

// This is a method's docstring, so its signature names self, unlike the module functions'
// signatures above. It promises ImportError where pandas is not installed.
inline constexpr const char* to_pandas_doc = R"(to_pandas(self) -> pandas.DataFrame

The frames as a pandas DataFrame, a column per field; ImportError where
pandas is not installed.)";
