# SPDX-License-Identifier: BSD-2-Clause
"""One table of cases run through the three front ends: psnr-report, the
Python module and the C interface (libpsnr.so through ctypes). Each case
must give the same figures, the same warnings and the same class of
refusal in the same words from all three.

    PYTHONPATH=BUILD/python python3 tests/front_ends_test.py PSNR_REPORT LIBPSNR [LAUNCHER...]
"""
import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

try:
    import numpy  # noqa: F401 (the module needs it)
except ImportError:
    print("skipped: numpy is not installed (Debian: python3-numpy)")
    sys.exit(77)
import psnr

REPORT = []
LIBRARY = None


class plane_values(ctypes.Structure):
    _fields_ = [("sse", ctypes.c_uint64), ("samples", ctypes.c_uint64), ("psnr", ctypes.c_double)]


class frame_values(ctypes.Structure):
    _fields_ = [("index", ctypes.c_uint64), ("y", plane_values), ("u", plane_values), ("v", plane_values),
                ("all", plane_values), ("source_frame", ctypes.c_uint64)]


frame_callback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(frame_values))


class options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("on_frame", ctypes.c_void_p), ("user", ctypes.c_void_p),
                ("threads", ctypes.c_int32), ("file_reading", ctypes.c_int64), ("planes", ctypes.c_int32),
                ("identical", ctypes.c_int32), ("identical_cap", ctypes.c_double), ("peak", ctypes.c_double),
                ("on_frame_values", frame_callback), ("stop", ctypes.c_void_p)] + [
                    (name, ctypes.c_uint32) for name in ("crop_width", "crop_height", "crop_x", "crop_y", "align")] + [
                    (name, ctypes.c_uint64) for name in ("skip_source", "skip_distorted", "frames")] + [
                    ("convention", ctypes.c_int32)]


class format_(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("layout", ctypes.c_int32),
                ("bit_depth", ctypes.c_int32)]


# Each front end's answer: ("ok", frames, summary, warnings) with the frames
# as (sse, psnr) per plane and the summary's figures by name, or
# ("refused", kind, words), kind "option" (refused before any input is
# read) or "input" (an input refused), words the library's.

def through_report(pair, words):
    arguments = []
    for name, value in words.items():
        arguments += ["--" + name.replace("_", "-"), value]
    done = subprocess.run(REPORT + ["--output", "json"] + arguments + list(pair), capture_output=True)
    err = done.stderr.decode()
    if done.returncode == 2:
        problem = err.split("\n")[0].removeprefix("psnr-report: ")
        return ("refused", "option", problem.replace(" --", " ").replace("pixel-format", "pixel_format"))
    if done.returncode != 0:
        return ("refused", "input", err.removeprefix("psnr-report: ").rstrip("\n"))
    document = json.loads(done.stdout)
    found = [line.removeprefix("psnr-report: warning: ") for line in err.splitlines() if "warning: " in line]
    return ("ok", document["frames"], document["summary"], found)


def through_module(pair, words):
    keywords = {}
    for name, value in words.items():
        if name == "size":
            keywords["width"], keywords["height"] = map(int, value.split("x"))
        elif name in ("peak", "threads"):
            keywords[name] = float(value) if name == "peak" else int(value)
        else:
            keywords[name] = value
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = psnr.measure(*pair, **keywords)
        except ValueError as refused:
            kind = "option" if str(refused).startswith("invalid value") else "input"
            return ("refused", kind, str(refused).replace("width and height", "size"))
    frames = [dict(zip(result.frames.dtype.names, (row.item() for row in frame))) for frame in result.frames]
    assert result.mean == result.summary["tool_mean"]
    return ("ok", frames, result.summary, [str(w.message) for w in caught])


def library_text(function, *arguments):
    length = function(*arguments, None, 0)
    text = ctypes.create_string_buffer(length + 1)
    function(*arguments, text, length + 1)
    return text.value.decode()


def through_library(pair, words):
    lib = LIBRARY
    # The front ends' defaults: ffmpeg's convention, its rule for identical planes.
    chosen = options(ctypes.sizeof(options), None, None, 0, 0, 0, 3, 0.0, 0.0, frame_callback(), None)
    chosen.convention = 1
    for name in ("planes", "identical", "peak", "threads", "crop", "convention"):
        if name in words and lib.psnr_set_option(ctypes.byref(chosen), name.encode(), words[name].encode()) != 0:
            return ("refused", "option", "invalid value '%s' for %s" % (words[name], name))
    given = format_()
    if "size" in words:
        status = lib.psnr_format_from_words(words["size"].encode(), words["pixel_format"].encode(), ctypes.byref(given))
        if status != 0:
            which = "pixel_format" if status == 2 else "size"
            return ("refused", "option", "invalid value '%s' for %s" % (
                words[which], which if status == 2 else "size with pixel_format " + words["pixel_format"]))
    frames = []
    chosen.on_frame_values = frame_callback(lambda user, values: frames.append(frame_values.from_buffer_copy(values.contents)))
    keep = []
    for side in pair:
        fd = lib.psnr_open_input(os.fsencode(side), 1)
        assert fd >= 0, (side, fd)
        keep.append(fd)
    summary = ctypes.create_string_buffer(4096)
    ctypes.c_size_t.from_buffer(summary).value = 4096
    status = lib.psnr_measure_format_fds(keep[0], keep[1], ctypes.byref(given) if "size" in words else None,
                                         ctypes.byref(chosen), summary)
    for fd in keep:
        os.close(fd)
    names = [os.fsencode(side) for side in pair]
    if status != 0:
        words_ = library_text(lib.psnr_refusal_text, summary, ctypes.byref(given) if "size" in words else None, *names)
        return ("refused", "input", words_ or lib.psnr_status_text(status).decode())
    figures = {}
    index = 0
    while (name := lib.psnr_summary_figure_name(index)) is not None:
        value = ctypes.c_double()
        whole = ctypes.c_uint64()
        kind = lib.psnr_summary_figure(summary, name, ctypes.byref(whole), ctypes.byref(value))
        if kind >= 0:
            group, _, key = name.decode().rpartition(".")
            (figures.setdefault(group, {}) if group else figures)[key] = whole.value if kind == 1 else value.value
        index += 1
    found = []
    while text := library_text(lib.psnr_summary_doubt, summary, len(found), *names):
        found.append(text)
    planes = [p for p in ("y", "u", "v") if any(getattr(f, p).samples for f in frames)] or ["y"]
    rows = [dict([("frame", f.index)] + [(kind + "_" + p, getattr(getattr(f, p), kind)) for p in planes
                                         for kind in ("sse", "psnr")]) for f in frames]
    return ("ok", rows, figures, found)


def comparable(answer):
    """Figures at psnr-report's six decimals; inf as JSON writes it."""
    def shown(value):
        if isinstance(value, dict):
            return {k: shown(v) for k, v in value.items()}
        if isinstance(value, list):
            return [shown(v) for v in value]
        if isinstance(value, float):
            return "%.6f" % value if value == value and abs(value) != float("inf") else str(value)
        return value
    if answer[0] != "ok":
        return answer
    frames = [{k: (v if k.startswith(("frame", "sse")) else shown(v)) for k, v in row.items()} for row in answer[1]]
    summary = shown(answer[2])
    return ("ok", frames, summary, answer[3])


class front_ends(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.directory)

    def file(self, name, content):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def test_every_case_gives_the_same_answer_from_each_front_end(self):
        import random
        rng = random.Random(4)
        frame = bytes(rng.randrange(256) for _ in range(4 * 4 * 3 // 2))
        other = bytes(rng.randrange(256) for _ in range(4 * 4 * 3 // 2))
        a = self.file("a.yuv", frame * 3)
        b = self.file("b.yuv", other + frame + other)
        cut = self.file("cut.yuv", other * 2 + b"12345")
        empty = self.file("empty.yuv", b"")
        deep = self.file("d.y4m", b"YUV4MPEG2 W4 H4 C420p10\n" + (b"FRAME\n" + bytes(range(48))) * 2)
        deeper = self.file("e.y4m", b"YUV4MPEG2 W4 H4 C420p10\n" + (b"FRAME\n" + bytes(range(1, 49))) * 2)
        huge = self.file("h.y4m", b"YUV4MPEG2 W4294967295 H4294967295 Cmono16\nFRAME\n" + bytes(64))
        zero_led = self.file("z.y4m", b"YUV4MPEG2 W4 H4 C420p010\nFRAME\n" + bytes(48))
        raw = {"size": "4x4", "pixel_format": "yuv420p"}
        cases = [
            ("every_plane", (a, b), dict(raw, planes="yuv")),
            ("y4m_10_bits", (deep, deeper), {"planes": "yuv"}),
            ("cropped", (deep, deeper), {"planes": "yuv", "crop": "2x2+2+2"}),
            ("crop_between_chroma", (deep, deeper), {"crop": "2x2+1+2"}),
            ("identical_capped", (a, a), dict(raw, identical="cap:40")),
            ("identical_infinite", (a, a), dict(raw, identical="inf", planes="yuv")),
            ("convention_of_a_header_s_depth", (deep, deep), {"planes": "yuv", "convention": "libvmaf"}),
            ("convention_unknown", (a, b), dict(raw, convention="vmaf")),
            ("peak_far_above", (a, b), dict(raw, peak="1e308", convention="zero")),
            ("peak_far_below", (a, b), dict(raw, peak="5e-324", convention="zero")),
            ("threads_past_16", (a, b), dict(raw, threads="100000000000000000000000")),
            ("ends_inside_a_frame", (a, cut), raw),
            ("no_whole_frame", (empty, a), raw),
            ("depth_ffmpeg_lacks", (a, b), {"size": "4x4", "pixel_format": "yuv420p11le"}),
            ("depth_with_a_zero", (a, b), {"size": "4x4", "pixel_format": "yuv420p010le"}),
            ("size_past_32_bits", (a, b), {"size": "4294967298x1", "pixel_format": "gray"}),
            ("size_that_wraps", (a, b), {"size": "3037000500x3037000500", "pixel_format": "uyvy422"}),
            ("cap_below_0", (a, b), dict(raw, identical="cap:-5")),
            ("y4m_too_large", (huge, deep), {}),
            ("y4m_depth_with_a_zero", (deep, zero_led), {}),
        ]
        for name, pair, words in cases:
            with self.subTest(name):
                answers = [comparable(f(pair, words)) for f in (through_report, through_module, through_library)]
                self.assertEqual(answers[0], answers[1], "psnr-report against Python")
                self.assertEqual(answers[0], answers[2], "psnr-report against the C interface")
                if name == "identical_capped":
                    self.assertEqual((answers[0][2]["y"]["mean"], answers[0][2]["tool_mean"]), ("40.000000", "0.000000"))
                if name.startswith("peak_far"):
                    self.assertNotIn("inf", json.dumps(answers[0]))


if __name__ == "__main__":
    REPORT = sys.argv[3:] + [sys.argv[1]]
    LIBRARY = ctypes.CDLL(sys.argv[2])
    LIBRARY.psnr_status_text.restype = ctypes.c_char_p
    LIBRARY.psnr_summary_figure_name.restype = ctypes.c_char_p
    LIBRARY.psnr_summary_figure_name.argtypes = [ctypes.c_size_t]
    for function in (LIBRARY.psnr_refusal_text, LIBRARY.psnr_summary_doubt):
        function.restype = ctypes.c_size_t
    LIBRARY.psnr_summary_doubt.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_char_p,
                                           ctypes.c_char_p, ctypes.c_size_t]
    LIBRARY.psnr_refusal_text.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                          ctypes.c_char_p, ctypes.c_size_t]
    unittest.main(argv=sys.argv[:1], verbosity=2)
