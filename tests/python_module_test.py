# SPDX-License-Identifier: BSD-2-Clause
"""The Python module psnr: compare() against numpy and scikit-image, measure()
on files, pipes, bytes and Y4M against the psnr tool's figure, its
exceptions, two threads at once, no leak over a thousand calls, and
examples/many_pairs.py on a Dask cluster against the tool.

    PYTHONPATH=BUILD/python python3 tests/python_module_test.py PSNR SOURCE_DIR
"""
import ast
import csv
import errno
import gc
import importlib.util
import math
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc
import unittest

try:
    import numpy as np
except ImportError:
    print("skipped: numpy is not installed (Debian: python3-numpy)")
    sys.exit(77)
import psnr

TOOL = None
SOURCES = None
# Whether the module decodes encoded inputs: the build says.
DECODING = os.environ.get("PSNR_DECODING") == "ON"


def tool_figure(*arguments):
    line = subprocess.run([TOOL, *map(str, arguments)], capture_output=True, check=True).stdout.decode()
    return line.strip().split(":")[1]


def plain_psnr(a, b, peak):
    difference = a.astype(np.float64) - b.astype(np.float64)
    mse = np.mean(difference * difference)
    return 0.0 if mse == 0 else 20 * math.log10(peak / math.sqrt(mse))


def frames(count, height, width, dtype, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, np.iinfo(dtype).max, (count, height, width), dtype=dtype, endpoint=True)


class compare(unittest.TestCase):
    def test_arrays_give_the_plain_formula_and_scikit_image_s_values(self):
        try:
            from skimage.metrics import peak_signal_noise_ratio
        except ImportError:
            peak_signal_noise_ratio = None
        for dtype, peak in ((np.uint8, 255), (np.uint16, 65535)):
            a, b = frames(4, 37, 51, dtype, 1), frames(4, 37, 51, dtype, 2)
            cases = {
                "stack": (a, b),
                "one_frame": (a[0], b[0]),
                "strided_slices": (a[:, 3:30:2, 1::3], b[:, 3:30:2, 1::3]),
                "reversed_rows": (a[::-1, ::-1], b[::-1, ::-1]),
                "transposed": (a.transpose(0, 2, 1), b.transpose(0, 2, 1)),
                # numpy's stride 0 repeats a sample, where the library's step 0 means side by side.
                "broadcast_samples": (np.broadcast_to(a[:, :, :1], a.shape), b),
            }
            for name, (x, y) in cases.items():
                with self.subTest(dtype=dtype.__name__, case=name):
                    got = psnr.compare(x, y)
                    stack = x if x.ndim == 3 else x[None]
                    other = y if y.ndim == 3 else y[None]
                    expected = [plain_psnr(p, q, peak) for p, q in zip(stack, other)]
                    np.testing.assert_allclose(np.atleast_1d(got), expected, rtol=1e-12)
                    if peak_signal_noise_ratio is not None:
                        skimage = [peak_signal_noise_ratio(p, q, data_range=peak) for p, q in zip(stack, other)]
                        np.testing.assert_allclose(np.atleast_1d(got), skimage, rtol=1e-12)
        self.assertIsInstance(psnr.compare(a[0], b[0]), float)

    def test_identical_frames_and_peaks_count_as_asked(self):
        a = frames(2, 8, 8, np.uint16, 3)
        b = a.copy()
        b[1, 0, 0] ^= 1
        one = 20 * math.log10(1023 / math.sqrt(1 / 64))
        self.assertEqual(list(psnr.compare(a, b, peak=1023)), [math.inf, one])
        self.assertEqual(psnr.compare(a, b, convention="zero")[0], 0.0)
        self.assertEqual(psnr.compare(a, b, identical="cap:60.5")[0], 60.5)


    def test_a_yuv_frame_s_planes_give_measure_s_values(self):
        # Each plane where it lies, chroma's size telling the layout: as the
        # same bytes measured as raw YUV.
        for name, (cw, ch), dtype in (("yuv420p", (9, 5), np.uint8), ("yuv422p", (9, 9), np.uint8),
                                      ("yuv444p16le", (17, 9), np.uint16)):
            with self.subTest(name):
                planes = [[frames(2, h, w, dtype, seed + p) for p, (w, h) in enumerate(((17, 9), (cw, ch), (cw, ch)))]
                          for seed in (1, 5)]
                raw = [bytearray(b"".join(p[f].tobytes() for f in range(2) for p in side)) for side in planes]
                result = psnr.measure(raw[0], raw[1], width=17, height=9, pixel_format=name, planes="yuv")
                got = psnr.compare(planes[0], planes[1])
                for plane in "yuv":
                    np.testing.assert_array_equal(got[plane], result.frames["psnr_" + plane])
                self.assertEqual(psnr.compare([p[1] for p in planes[0]], [p[1] for p in planes[1]])["u"],
                                 result.frames["psnr_u"][1])
        try:
            import av
        except ImportError:
            return
        # A decoder's 10-bit frame, at its own depth's peak, against zeros.
        samples = np.random.default_rng(7).integers(0, 1024, 36, dtype=np.uint16)
        directory = tempfile.mkdtemp()
        path = os.path.join(directory, "s.y4m")
        with open(path, "wb") as out:
            out.write(b"YUV4MPEG2 W6 H4 F25:1 C420p10 XYSCSS=420P10\nFRAME\n" + samples.astype("<u2").tobytes())
        with av.open(path) as container:
            decoded = next(container.decode(video=0))
            zero = np.zeros((4, 6), np.uint16), np.zeros((2, 3), np.uint16), np.zeros((2, 3), np.uint16)
            self.assertAlmostEqual(psnr.compare(decoded, zero)["all"], plain_psnr(samples, 0 * samples, 1023), places=9)
        shutil.rmtree(directory)


class typing(unittest.TestCase):
    def test_the_stub_gives_the_signatures_help_shows(self):
        # Editors read the stub, help() the docstrings' first lines: a name or
        # parameter in one and not the other misleads one of them.
        with open(os.path.join(os.path.dirname(psnr.__file__), "__init__.pyi")) as stub:
            tree = ast.parse(stub.read())
        stubbed = {node.name: (node, getattr(psnr, node.name, None)) for node in tree.body
                   if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        self.assertEqual(sorted(stubbed), sorted(psnr.__all__))
        methods = {node.name: (node, getattr(psnr.Result, node.name, None)) for node in stubbed["Result"][0].body}
        self.assertEqual(sorted(methods), sorted(n for n in dir(psnr.Result) if not n.startswith("_")))
        for name, (node, runtime) in {**stubbed, **methods}.items():
            if isinstance(node, ast.FunctionDef) and not node.decorator_list:
                with self.subTest(name):
                    shown = ast.parse("def " + runtime.__doc__.split("\n\n")[0] + ": ...").body[0]
                    self.assertEqual((shown.name, ast.dump(shown.args), ast.dump(shown.returns)),
                                     (name, ast.dump(node.args), ast.dump(node.returns)))


class bd_rate(unittest.TestCase):
    # Points as codec comparisons publish them: four or more encodes a curve,
    # kbit/s against dB; one with a repeated quality and an identical encode.
    CURVES = [
        ([(100, 30.0), (200, 33.1), (400, 36.0), (800, 38.6)],
         [(90, 30.2), (180, 33.3), (370, 36.1), (760, 38.9)]),
        ([(1500, 34.2), (2600, 36.9), (4800, 39.4), (9100, 41.8), (17000, 43.7)],
         [(1400, 34.9), (2300, 37.8), (4000, 40.1), (7500, 42.0)]),
        ([(300, 31.0), (320, 31.0), (700, 35.5), (1600, 40.0), (3000, 100.0)],
         [(280, 31.5), (650, 35.9), (1500, 40.6), (2800, math.inf)]),
    ]

    @staticmethod
    def curve(points, infinity):
        points = sorted((infinity if math.isinf(q) else q, r) for r, q in points)
        kept = [p for i, p in enumerate(points) if i == 0 or p[0] != points[i - 1][0]]
        return np.array([q for q, _ in kept]), np.log([r for _, r in kept])

    def test_deltas_are_scipy_s_and_numpy_s(self):
        try:
            from scipy.interpolate import pchip_interpolate
        except ImportError:
            self.skipTest("SciPy is not installed")
        for number, (anchor, test) in enumerate(self.CURVES):
            with self.subTest(number):
                (qa, ra), (qt, rt) = self.curve(anchor, 100.0), self.curve(test, 100.0)
                low, high = max(qa[0], qt[0]), min(qa[-1], qt[-1])
                x = np.linspace(low, high, 100)
                mean = (np.trapz(pchip_interpolate(qt, rt, x), x) - np.trapz(pchip_interpolate(qa, ra, x), x))
                self.assertAlmostEqual(psnr.bd_rate(anchor, test), (math.exp(mean / (high - low)) - 1) * 100, places=9)
                if number == 2:
                    continue
                areas = [np.diff(np.polyval(np.polyint(np.polyfit(q, r, 3)), [low, high]))[0] for q, r in ((qa, ra), (qt, rt))]
                cubic = (math.exp((areas[1] - areas[0]) / (high - low)) - 1) * 100
                self.assertAlmostEqual(psnr.bd_rate(anchor, test, method="cubic"), cubic, places=9)
                low, high = max(ra[0], rt[0]), min(ra[-1], rt[-1])
                areas = [np.diff(np.polyval(np.polyint(np.polyfit(r, q, 3)), [low, high]))[0] for q, r in ((qa, ra), (qt, rt))]
                self.assertAlmostEqual(psnr.bd_psnr(anchor, test), (areas[1] - areas[0]) / (high - low), places=9)

    def test_curves_it_cannot_compare_are_refused(self):
        anchor, test = self.CURVES[0]
        for method, a, t, words in (
            ("pchip", [(100, 30), (200, 33), (150, 36), (800, 39)], test,
             "the anchor's rate does not rise with its quality"),
            ("pchip", anchor, [(90, 40), (180, 43), (370, 46)], "the curves do not overlap"),
            ("cubic", anchor, test[:3], "a cubic fit needs at least four points on each curve"),
            ("pchip", anchor, [(0, 30), (180, 33)], "a point's bitrate is not a finite number above 0, or its "
             "quality not a number"),
        ):
            with self.subTest(words):
                with self.assertRaises(ValueError) as refused:
                    psnr.bd_rate(a, t, method=method)
                self.assertEqual(str(refused.exception), words)


class measure(unittest.TestCase):
    def setUp(self):
        self.directory = pathlib.Path(tempfile.mkdtemp())

    def tearDown(self):
        shutil.rmtree(self.directory)

    def pair(self, width, height, count, bits=8):
        size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
        dtype = np.uint8 if bits == 8 else np.uint16
        arrays = [np.random.default_rng(seed).integers(64, 192 << (bits - 8), count * size, dtype=dtype)
                  for seed in (5, 6)]
        paths = [self.directory / name for name in ("s.yuv", "d.yuv")]
        for path, array in zip(paths, arrays):
            path.write_bytes(array.tobytes())
        return paths, arrays, size

    def test_pairing_keywords_reach_the_library(self):
        (source, _), arrays, size = self.pair(16, 8, 12)
        # The distorted input drops source frames 4 and 5: random frames err
        # alike at every other pairing, so alignment finds exactly these.
        kept = np.concatenate([arrays[0][f * size:(f + 1) * size] for f in list(range(4)) + list(range(6, 12))])
        (self.directory / "drops.yuv").write_bytes(kept.tobytes())
        raw = dict(width=16, height=8, pixel_format="yuv420p")
        result = psnr.measure(source, self.directory / "drops.yuv", align="auto", **raw)
        self.assertEqual(result.summary["alignment"], {"offset": 0, "dropped_source_frames": [4, 5],
                                                       "repeating_distorted_frames": [],
                                                       "unpaired_distorted_frames": []})
        self.assertEqual(list(result.frames["source_frame"]), [0, 1, 2, 3] + list(range(6, 12)))
        skipped = psnr.measure(source, source, skip_source=1, frames=2, **raw)
        self.assertEqual([(f["frame"], f["source_frame"]) for f in skipped.frames], [(0, 1), (1, 2)])
        with self.assertRaisesRegex(ValueError, "invalid value 'sometimes' for align"):
            psnr.measure(source, source, align="sometimes", **raw)

    def test_every_way_inputs_arrive_gives_the_tool_s_figure(self):
        (source, distorted), _, _ = self.pair(64, 48, 5)
        figure = tool_figure(64, 48, 420, source, distorted)
        raw = dict(width=64, height=48, pixel_format="yuv420p")
        y4m = [self.directory / name for name in ("s.y4m", "d.y4m")]
        for path, out in zip((source, distorted), y4m):
            frames_bytes = path.read_bytes()
            out.write_bytes(b"YUV4MPEG2 W64 H48 C420jpeg\n" +
                            b"".join(b"FRAME\n" + frames_bytes[i:i + 4608] for i in range(0, len(frames_bytes), 4608)))
        pipes = [os.pipe(), os.pipe()]
        writers = [threading.Thread(target=lambda end=end, path=path: (os.write(end, path.read_bytes()), os.close(end)))
                   for (_, end), path in zip(pipes, (distorted, y4m[1]))]
        for writer in writers:
            writer.start()
        encoded = self.directory / "d.mkv"
        if DECODING and shutil.which("ffmpeg"):
            subprocess.run(["ffmpeg", "-v", "error", "-i", str(y4m[1]), "-c:v", "ffv1", str(encoded)], check=True)
        # The same bytes a step apart, and backwards, read in their logical order.
        spread = bytearray(2 * distorted.stat().st_size)
        spread[::2] = distorted.read_bytes()
        backwards = distorted.read_bytes()[::-1]
        with open(source, "rb") as opened:
            ways = {
                "stepped_buffer": (source, memoryview(spread)[::2], raw),
                "reversed_buffer": (source, memoryview(backwards)[::-1], raw),
                "paths": (str(source), str(distorted), raw),
                "path_like": (source, distorted, raw),
                "open_file_and_pipe": (opened, pipes[0][0], raw),
                "y4m_through_a_pipe": (y4m[0], pipes[1][0], {}),
                "bytes_like": (memoryview(source.read_bytes()), bytearray(distorted.read_bytes()), raw),
                "bytes_paths": (os.fsencode(source), os.fsencode(distorted), raw),
                "y4m": (y4m[0], y4m[1], {}),
                "y4m_beside_raw": (y4m[0], distorted, raw),
                "encoded_losslessly": (y4m[0], encoded, {}),
            }
            for name, (a, b, given) in ways.items():
                if b == encoded and not encoded.exists():
                    continue
                with self.subTest(name):
                    result = psnr.measure(a, b, **given)
                    self.assertEqual("%f" % result.mean, figure)
                    self.assertEqual(result.summary["frames"], 5)
        for writer, (read_end, _) in zip(writers, pipes):
            writer.join()
            os.close(read_end)

    def test_every_plane_of_10_bits_is_the_plain_formula(self):
        (source, distorted), arrays, size = self.pair(35, 17, 3, bits=10)
        result = psnr.measure(source, distorted, width=35, height=17, pixel_format="yuv420p10le", planes="yuv")
        # The CSV's columns, packed in its order, as np.savetxt and pandas take them.
        self.assertEqual(result.frames.dtype, np.dtype([("frame", "<u8")] + [
            (kind + "_" + plane, "<u8" if kind == "sse" else "<f8") for plane in "yuv" for kind in ("sse", "psnr")]))
        bounds = [0, 35 * 17, 35 * 17 + 18 * 9, size]
        for f in range(3):
            for p, plane in enumerate("yuv"):
                a, b = (array[f * size + bounds[p]:f * size + bounds[p + 1]] for array in arrays)
                self.assertEqual(result.frames[f]["sse_" + plane], int(((a.astype(np.int64) - b) ** 2).sum()))
                self.assertAlmostEqual(result.frames[f]["psnr_" + plane], plain_psnr(a, b, 1023), places=9)
        self.assertAlmostEqual(result.summary["u"]["mean"], result.frames["psnr_u"].mean(), places=9)
        self.assertEqual(result.summary["y"]["max"], result.frames["psnr_y"].max())
        if importlib.util.find_spec("pandas") is not None:
            self.assertEqual(result.to_pandas().to_records(index=False).tolist(), result.frames.tolist())

    def test_refusals_raise_python_exceptions(self):
        (source, distorted), _, _ = self.pair(8, 8, 1)
        # File names are bytes, not always UTF-8.
        missing = self.directory / os.fsdecode(b"missing\xff.yuv")
        raw = dict(width=8, height=8, pixel_format="yuv420p")
        with self.assertRaises(FileNotFoundError) as raised:
            psnr.measure(missing, distorted, **raw)
        self.assertEqual(raised.exception.filename, str(missing))
        with self.assertRaises(OSError) as raised:
            psnr.measure("/proc/self/mem", distorted, **raw)
        self.assertEqual(raised.exception.filename, "/proc/self/mem")
        for words, arguments in (
            ("(neither Y4M nor a video FFmpeg|not Y4M, and this build).* give width, height and pixel_format", dict()),
            ("go together", dict(width=8)),
            ("invalid value 'yuv420p10be' for pixel_format", dict(width=8, height=8, pixel_format="yuv420p10be")),
            ("invalid value 'uv' for planes", dict(raw, planes="uv")),
            ("invalid value 'nan' for identical", dict(raw, identical="nan")),
            ("invalid value 'cap:-5' for identical", dict(raw, identical="cap:-5")),
            (r"invalid value '-1.0' for peak", dict(raw, peak=-1)),
        ):
            with self.subTest(words), self.assertRaisesRegex(ValueError, words):
                psnr.measure(source, distorted, **arguments)
        with self.assertRaisesRegex(ValueError, r"^bytes: Y4M header 'YUV4MPEG2 W8 H4 C420 X\\xff' does not match "
                                                r"the size and pixel format given, 8x8 yuv420p$"):
            psnr.measure(bytearray(b"YUV4MPEG2 W8 H4 C420 X\xff\nFRAME\n" + bytes(48)), distorted, **raw)
        with self.assertRaisesRegex(ValueError, "embedded null byte"):
            psnr.measure(str(source) + "\0.yuv", distorted, **raw)
        with self.assertRaises(TypeError):
            psnr.measure(1.5, distorted, **raw)
        # A wrong keyword is named alone: pybind11's own message would repeat
        # every argument, a bytes input of gigabytes whole.
        large = bytearray(1 << 20)
        for raised, arguments in ((TypeError, dict(raw, width="8")), (TypeError, dict(raw, planes=1)),
                                  (TypeError, dict(raw, threads=1.5)), (TypeError, dict(raw, peak="255")),
                                  (ValueError, dict(raw, width=-8)), (ValueError, dict(raw, height=1 << 40))):
            with self.subTest(arguments), self.assertRaises(raised) as caught:
                psnr.measure(large, large, **arguments)
            self.assertLess(len(str(caught.exception)), 100)
        for descriptor in (-1, 999, 1 << 40):
            with self.subTest(descriptor=descriptor), self.assertRaises(OSError) as raised:
                psnr.measure(descriptor, distorted, **raw)
            self.assertEqual((raised.exception.errno, raised.exception.filename),
                             (errno.EBADF, "descriptor %d" % descriptor))
        a = np.zeros((4, 4), np.uint8)
        for x, y in ((a, np.zeros((4, 5), np.uint8)), (a, a.astype(np.uint16)), (a.astype(np.int16), a.astype(np.int16)),
                     (a[None, None], a[None, None]), (a.astype(">u2"), a.astype(">u2"))):
            with self.assertRaises(ValueError):
                psnr.compare(x, y)
        # More rows than 32 bits count, held in no memory.
        tall = np.broadcast_to(np.zeros((1, 1), np.uint8), ((1 << 32) + 2, 1))
        with self.assertRaisesRegex(ValueError, "cannot be measured"):
            psnr.compare(tall, tall)

    def test_frames_past_the_memory_raise_memory_error(self):
        # 8 M frames' values need over 400 MB: none may leave the callback by an
        # exception, which would end the process or leave the call waiting.
        paths = [self.directory / name for name in ("a", "b")]
        for seed, path in enumerate(paths):
            path.write_bytes(np.random.default_rng(seed).integers(0, 256, 8 << 20, dtype=np.uint8).tobytes())
        limited = """if True:
            import resource, sys, psnr
            resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))
            try:
                psnr.measure(sys.argv[1], sys.argv[2], width=1, height=1, pixel_format="gray")
            except MemoryError:
                print("MemoryError")"""
        done = subprocess.run([sys.executable, "-c", limited, *paths], capture_output=True, timeout=60)
        self.assertEqual((done.stdout, done.returncode), (b"MemoryError\n", 0))

    def test_ctrl_c_ends_a_measurement_of_streams_that_never_end(self):
        endless = """if True:
            import psnr, sys
            print("measuring", flush=True)
            try:
                psnr.measure("/dev/zero", "/dev/zero", width=1920, height=1080, pixel_format="gray")
            except KeyboardInterrupt:
                print("KeyboardInterrupt")"""
        child = subprocess.Popen([sys.executable, "-c", endless], stdout=subprocess.PIPE)
        self.assertEqual(child.stdout.readline(), b"measuring\n")
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        try:
            out = child.communicate(timeout=10)[0]
        finally:
            child.kill()
        self.assertEqual((out, child.returncode), (b"KeyboardInterrupt\n", 0))

    def test_two_threads_measure_at_once_and_nothing_leaks(self):
        (source, distorted), _, _ = self.pair(320, 240, 40)
        raw = dict(width=320, height=240, pixel_format="yuv420p")
        alone = psnr.measure(source, distorted, **raw).mean
        together = []
        threads = [threading.Thread(target=lambda: together.append(psnr.measure(source, distorted, **raw).mean))
                   for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(together, [alone, alone])
        # In a fresh interpreter, where these calls are the module's first and
        # numpy is not yet imported.
        first_calls = """if True:
            import sys, threading, psnr
            start = threading.Barrier(2)
            def measure():
                start.wait()
                psnr.measure(sys.argv[1], sys.argv[2], width=320, height=240, pixel_format="yuv420p")
            threads = [threading.Thread(target=measure) for _ in range(2)]
            [thread.start() for thread in threads]
            [thread.join() for thread in threads]"""
        subprocess.run([sys.executable, "-c", first_calls, source, distorted], check=True, timeout=30)

        data = bytearray(source.read_bytes()[:4608 * 2])
        stack = frames(3, 16, 16, np.uint8, 7)
        before = (sys.getrefcount(data), sys.getrefcount(stack))
        tracemalloc.start()
        # The interpreter's own caches fill over the first thousand calls.
        for _ in range(1000):
            psnr.measure(data, data, width=64, height=48, pixel_format="yuv420p").frames
            psnr.compare(stack, stack)
        gc.collect()
        start = tracemalloc.get_traced_memory()[0]
        for _ in range(1000):
            psnr.measure(data, data, width=64, height=48, pixel_format="yuv420p").frames
            psnr.compare(stack, stack)
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - start
        tracemalloc.stop()
        self.assertEqual((sys.getrefcount(data), sys.getrefcount(stack)), before)
        self.assertLess(grown, 64 << 10)


class many_pairs(unittest.TestCase):
    def setUp(self):
        if importlib.util.find_spec("dask") is None:
            self.skipTest("Dask is not installed (Debian: python3-dask)")
        self.directory = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.directory)

    def test_pairs_measured_here_give_the_tool_s_figures(self):
        directory = self.directory
        pairs = []
        # Even sizes: the psnr tool sizes odd raw 4:2:0 frames otherwise.
        for n, (width, height) in enumerate(((64, 48), (36, 18), (128, 64))):
            paths = []
            for side in (0, 1):
                size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
                paths.append(directory / ("%d_%d.yuv" % (n, side)))
                paths[-1].write_bytes(np.random.default_rng(10 * n + side).integers(0, 256, 4 * size, dtype=np.uint8).tobytes())
            pairs.append((str(paths[0]), str(paths[1]), width, height))
        manifest = directory / "manifest.csv"
        with open(manifest, "w", newline="") as out:
            writer = csv.writer(out)
            writer.writerow(["source", "distorted", "width", "height", "pixel_format", "label", "bitrate"])
            for n, (source, distorted, width, height) in enumerate(pairs):
                writer.writerow([source, distorted, width, height, "yuv420p", "x264", str(100 * n)])
            writer.writerow([str(directory / "missing.y4m"), pairs[0][1], "", "", "", "", ""])
            writer.writerow([pairs[0][0], pairs[0][1], "64"])
            writer.writerow(["0_0.yuv", "empty.yuv", "64", "48", "yuv420p", "", ""])
        (directory / "empty.yuv").write_bytes(b"")
        output = directory / "output.csv"

        def written_rows():  # in the manifest's order, which finishing need not keep
            with open(output, newline="") as rows:
                return sorted(csv.DictReader(rows), key=lambda row: int(row["row"]))

        subprocess.run([sys.executable, os.path.join(SOURCES, "examples", "many_pairs.py"), str(manifest),
                        str(output), "--workers", "2"], check=True, capture_output=True, timeout=240)
        rows = written_rows()
        self.assertEqual(len(rows), 6)
        self.assertEqual([(row["row"], row["label"], row["bitrate"]) for row in rows[:3]],
                         [("1", "x264", "0"), ("2", "x264", "100"), ("3", "x264", "200")])
        self.assertEqual([row["error"] for row in rows[4:]], [
            "ValueError: the row's fields are not the header's", "ValueError: no whole frame pair to compare"])
        self.assertEqual(rows[5]["source"], pairs[0][0])
        for row, (source, distorted, width, height) in zip(rows, pairs):
            tool = "%.6f" % float(tool_figure(width, height, 420, source, distorted))
            self.assertEqual((row["source"], row["frames"], row["mean"], row["error"]), (source, "4", tool, ""))
            self.assertEqual(row["y_mean"], tool)
            self.assertNotEqual(row["weighted"], "")
        self.assertTrue(rows[3]["error"].startswith("FileNotFoundError: "), rows[3]["error"])
        first = rows[0]

        # A header as spreadsheets write it; refusals found before any pair is measured.
        script = [sys.executable, os.path.join(SOURCES, "examples", "many_pairs.py")]
        written = manifest.read_text().replace("source,distorted", "Source, Distorted", 1)
        manifest.write_text("\ufeff" + written, encoding="utf-8")
        subprocess.run(script + [str(manifest), str(output), "--workers", "1"], check=True, capture_output=True,
                       timeout=240)
        self.assertEqual(written_rows()[0], first)
        # A worker without the module fails each pair with the fix, not a traceback.
        subprocess.run([sys.executable, "-c", "import runpy, sys; sys.modules['psnr'] = None; "
                        "sys.argv[0] = sys.argv[1]; del sys.argv[1]; runpy.run_path(sys.argv[0], run_name='__main__')",
                        *script[1:], str(manifest), str(output)], check=True, capture_output=True, timeout=240)
        for row in written_rows():
            self.assertRegex(row["error"], "^ImportError: the worker on .* has no psnr module: install it there")
        headless = directory / "headless.csv"
        headless.write_text("src,dst\na,b\n")
        for words, status, message in (
            ([str(manifest), str(output), "--workers", "0"], 2, "'0' is not a count of workers"),
            ([str(manifest), str(directory / "no" / "out.csv")], 1, "No such file or directory"),
            ([str(headless), str(output)], 1, "the header names no distorted and no source column"),
            ([str(manifest), str(output), "--scheduler", "tcp://127.0.0.1:1"], 1, "no Dask scheduler at"),
        ):
            with self.subTest(words[2:]):
                done = subprocess.run(script + words, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr.decode())

    def test_a_stopped_run_or_pair_leaves_every_finished_pair_on_disk(self):
        # The first pair's source is a pipe no one writes: the pairs after it
        # finish, and must be on disk when the run or the pairs' processes are
        # killed; no process may be left blocked on the pipe.
        try:
            import psutil
        except ImportError:
            self.skipTest("psutil is not installed (Debian: python3-psutil)")
        directory = self.directory
        os.mkfifo(directory / "never.yuv")
        (directory / "a.yuv").write_bytes(bytes(96))
        (directory / "manifest.csv").write_text(
            "source,distorted,width,height,pixel_format\nnever.yuv,a.yuv,8,8,yuv420p\n" +
            "a.yuv,a.yuv,8,8,yuv420p\n" * 3)
        output = directory / "out.csv"
        for killed, rows, errors in (("run", ["2", "3", "4"], 0), ("pair", ["1", "2", "3", "4"], 1)):
            with self.subTest(killed):
                output.unlink(missing_ok=True)
                run = subprocess.Popen([sys.executable, os.path.join(SOURCES, "examples", "many_pairs.py"),
                                        str(directory / "manifest.csv"), str(output), "--workers", "2"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and (not output.exists() or output.read_text().count("\n") < 4):
                    time.sleep(0.1)
                pair_processes = psutil.Process(run.pid).children()
                for process in [run] if killed == "run" else pair_processes:
                    process.kill()
                self.assertEqual(run.wait(timeout=60), -signal.SIGKILL if killed == "run" else 0)
                with open(output, newline="") as written:
                    written = list(csv.DictReader(written))
                self.assertEqual(sorted(row["row"] for row in written), rows)
                self.assertEqual(sum(1 for row in written if row["error"]), errors)
                self.assertEqual(psutil.wait_procs(pair_processes, timeout=10)[1], [])

    def test_pairs_left_when_the_last_worker_dies_are_written_with_an_error(self):
        try:
            import distributed  # noqa: F401
        except ImportError:
            self.skipTest("dask's distributed is not installed (Debian: python3-distributed)")
        directory = self.directory
        processes = []
        try:
            frame = np.random.default_rng(1).integers(0, 256, 1920 * 1080 * 3 // 2 * 20, dtype=np.uint8).tobytes()
            (directory / "a.yuv").write_bytes(frame)
            (directory / "manifest.csv").write_text(
                "source,distorted,width,height,pixel_format\n" + "a.yuv,a.yuv,1920,1080,yuv420p\n" * 2000)
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                address = "tcp://127.0.0.1:%d" % probe.getsockname()[1]
            processes.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                               "--port", address.rsplit(":", 1)[1], "--no-dashboard"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            processes.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                               "--no-nanny", "--no-dashboard"],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            run = subprocess.Popen([sys.executable, os.path.join(SOURCES, "examples", "many_pairs.py"),
                                    str(directory / "manifest.csv"), str(directory / "out.csv"), "--scheduler", address],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            output = directory / "out.csv"
            deadline = time.monotonic() + 60
            # Once some rows are written, the one worker goes.
            while time.monotonic() < deadline and (not output.exists() or output.stat().st_size < 2000):
                time.sleep(0.1)
            processes[1].kill()
            self.assertEqual(run.wait(timeout=60), 0)
            with open(output, newline="") as rows:
                rows = list(csv.DictReader(rows))
            self.assertEqual(len(rows), 2000)
            self.assertEqual(rows[0]["error"], "")
            self.assertEqual(rows[-1]["error"], "RuntimeError: no worker left to measure the pair")
        finally:
            for process in processes:
                process.kill()
                process.wait()


if __name__ == "__main__":
    TOOL, SOURCES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
