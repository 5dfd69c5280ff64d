# SPDX-License-Identifier: BSD-2-Clause
"""psnr-report run as a user runs it: its CSV and JSON parsed back against a
plain recomputation, its messages and exit statuses byte for byte, and its
values against ffmpeg's psnr filter where ffmpeg is installed.

    python3 tests/report_test.py PSNR_REPORT [LAUNCHER...]
"""
import csv
import io
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from xml.etree import ElementTree

PROGRAM = []
# Whether the program decodes encoded inputs: the build says.
DECODING = os.environ.get("PSNR_DECODING") == "ON"
TRY = "Try 'psnr-report --help' for more information.\n"


def run(*arguments, stdin=None):
    done = subprocess.run(PROGRAM + list(arguments), input=stdin, capture_output=True)
    return done.stdout.decode(), done.stderr.decode(), done.returncode


def planes_of(layout, width, height):
    half_w, half_h = (width + 1) // 2, (height + 1) // 2
    chroma = {"420": (half_w, half_h), "422": (half_w, height), "444": (width, height)}.get(layout)
    return [(width, height)] + ([chroma, chroma] if chroma else [])


def frames_of(planes, depth, count, seed, same=None):
    """Random frames, as lists of planes of samples; plane 0 of frame 1 as in `same`."""
    rng = random.Random(seed)
    frames = []
    for f in range(count):
        frames.append([[rng.randrange(1 << depth) for _ in range(w * h)] for w, h in planes])
        if same is not None and f == 1:
            frames[f][0] = list(same[f][0])
    return frames


def raw_bytes(frames, depth):
    form = "<%dH" if depth > 8 else "%dB"
    return b"".join(struct.pack(form % len(p), *p) for frame in frames for p in frame)


def plain_psnr(sse, samples, peak):
    return math.inf if sse == 0 else 10 * math.log10(peak * peak / (sse / samples))


def figure(value):
    """A JSON figure as a float: infinity is written "inf"."""
    return math.inf if value == "inf" else value


def convention_model(convention, depth, sse, samples, halved):
    """A value of `sse` over `samples` as the convention's formulas give it;
    `halved` the samples AOM counts for its cap, None for a run's."""
    peak = 255 * 2 ** (depth - 8) if convention in ("aom-ctc", "jvet") else 2**depth - 1
    cap = {"x264": 100.0, "libvmaf": 6 * depth + 12.0, "jvet": 999.99,
           "aom-ctc": math.ceil(10 * math.log10(2 * peak * peak * (halved or samples)))}.get(convention)
    if sse == 0:
        return {"zero": 0.0, "ffmpeg": math.inf}.get(convention, cap)
    value = 10 * math.log10(peak * peak * samples / sse)
    return value if cap is None else min(value, cap)


class report(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.directory)

    def file(self, name, content):
        path = os.path.join(self.directory, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def test_csv_and_json_give_the_plain_values(self):
        for name, layout, depth, width, height in (
            ("yuv420p10le", "420", 10, 7, 5),
            ("yuv444p", "444", 8, 4, 4),
            ("gray12le", "400", 12, 5, 3),
        ):
            with self.subTest(name):
                planes = planes_of(layout, width, height)
                source = frames_of(planes, depth, 3, 1)
                distorted = frames_of(planes, depth, 3, 2, same=source)
                paths = [self.file(n, raw_bytes(f, depth)) for n, f in (("s", source), ("d", distorted))]
                common = ["--size", "%dx%d" % (width, height), "--pixel-format", name, "--planes", "yuv"]
                out, err, status = run(*common, *paths)
                self.assertEqual((err, status), ("psnr-report: 3 frames compared\n", 0))
                rows = list(csv.DictReader(io.StringIO(out)))
                count = len(planes)
                names = ["y", "u", "v"][:count]
                self.assertEqual(list(rows[0]), ["frame"] + [c % n for n in names for c in ("sse_%s", "psnr_%s")])
                peak = (1 << depth) - 1
                sums = [[0, 0.0, []] for _ in names]
                for f, row in enumerate(rows):
                    self.assertEqual(row["frame"], str(f))
                    for p, n in enumerate(names):
                        sse = sum((a - b) ** 2 for a, b in zip(source[f][p], distorted[f][p]))
                        value = plain_psnr(sse, len(source[f][p]), peak)
                        self.assertEqual(int(row["sse_" + n]), sse)
                        self.assertAlmostEqual(float(row["psnr_" + n]), value, places=5)
                        sums[p][0] += sse
                        sums[p][1] += value
                        sums[p][2].append(value)
                kept = os.path.join(self.directory, "summary.json")
                out, err, status = run(*common, "--output", "json", *paths)
                summary = json.loads(out)["summary"]
                # CSV's summary lies in a file of its own, as JSON's.
                self.assertEqual(run(*common, "--summary", kept, *paths)[2], 0)
                with open(kept) as written:
                    self.assertEqual(json.load(written)["summary"], summary)
                self.assertEqual(summary["frames"], 3)
                for p, n in enumerate(names):
                    self.assertAlmostEqual(figure(summary[n]["mean"]), sums[p][1] / 3, places=5)
                    samples = 3 * planes[p][0] * planes[p][1]
                    self.assertAlmostEqual(summary[n]["global"], plain_psnr(sums[p][0], samples, peak), places=5)
                    self.assertEqual(summary[n]["min"], round(min(sums[p][2]), 6))
                    self.assertEqual(figure(summary[n]["max"]), round(max(sums[p][2]), 6))
                if count == 3:
                    weighted = (6 * sums[0][1] + sums[1][1] + sums[2][1]) / 24
                    self.assertAlmostEqual(figure(summary["weighted"]), weighted, places=5)

    def test_each_convention_gives_its_model_s_figures(self):
        # Frame 0 differs everywhere, frame 1 nowhere, frame 2 by one step in
        # one sample of Y and of V: above libvmaf's cap, at AOM's and x264's.
        for depth, name in ((8, "yuv420p"), (10, "yuv420p10le")):
            planes = planes_of("420", 7, 5)
            source = frames_of(planes, depth, 3, 5)
            distorted = frames_of(planes, depth, 1, 6) + [[list(p) for p in f] for f in source[1:]]
            distorted[2][0][3] ^= 1
            distorted[2][2][0] ^= 1
            sse = [[sum((a - b) ** 2 for a, b in zip(s, d)) for s, d in zip(*pair)] for pair in zip(source, distorted)]
            samples = [w * h for w, h in planes]
            halved = [35, 6, 6]
            paths = [self.file(n, raw_bytes(f, depth)) for n, f in (("s", source), ("d", distorted))]
            # A Y4M header tells the depth, and with it the convention's peak and cap.
            headed = [self.file(n + ".y4m", b"YUV4MPEG2 W7 H5 C420%s\n" % (b"p10" if depth > 8 else b"jpeg") +
                                b"".join(b"FRAME\n" + raw_bytes([f], depth) for f in frames))
                      for n, frames in (("s", source), ("d", distorted))]
            for convention in ("zero", "ffmpeg", "x264", "libvmaf", "aom-ctc", "jvet"):
                with self.subTest(name + " " + convention):
                    def value(plane_sse, n, m=None):
                        return convention_model(convention, depth, plane_sse, n, m)

                    frame = [[value(s[p], samples[p], halved[p]) for p in range(3)] for s in sse]
                    pooled = [value(sum(s), sum(samples), sum(halved)) for s in sse]
                    run_value = [value(sum(s[p] for s in sse), 3 * samples[p]) for p in range(3)]
                    run_all = value(sum(map(sum, sse)), 3 * sum(samples))
                    means = [sum(f[p] for f in frame) / 3 for p in range(3)]
                    vmaf_pooled = {"psnr_%s_%s" % (n, k): f([x[p] for x in frame])
                                   for p, n in enumerate(("y", "cb", "cr"))
                                   for k, f in (("min", min), ("max", max), ("mean", lambda x: sum(x) / 3),
                                                ("harmonic_mean", lambda x: 3 / sum(1 / (v + 1) for v in x) - 1))}
                    model = {
                        "zero": {},
                        "ffmpeg": dict(y=run_value[0], u=run_value[1], v=run_value[2], average=run_all,
                                       min=min(pooled), max=max(pooled)),
                        "x264": dict(y=means[0], u=means[1], v=means[2], avg=sum(pooled) / 3, **{"global": run_all}),
                        "libvmaf": vmaf_pooled,
                        "aom-ctc": dict(apsnr_y=run_value[0], apsnr_cb=run_value[1], apsnr_cr=run_value[2],
                                        overall=(14 * means[0] + means[1] + means[2]) / 16),
                        "jvet": dict(y=means[0], u=means[1], v=means[2], yuv=sum(pooled) / 3, mse_y=run_value[0],
                                     mse_u=run_value[1], mse_v=run_value[2], mse_yuv=run_all),
                    }[convention]
                    out, err, status = run("--size", "7x5", "--pixel-format", name, "--planes", "yuv", "--output",
                                           "json", "--convention", convention, *paths)
                    self.assertEqual(status, 0, err)
                    document = json.loads(out)
                    got = document["summary"].get(convention, {})
                    self.assertEqual(sorted(got), sorted(model))
                    for key, expected in model.items():
                        self.assertAlmostEqual(figure(got[key]), expected, places=5, msg=key)
                    rows = [[r["psnr_" + n] for n in "yuv"] for r in document["frames"]]
                    self.assertEqual(rows, [["inf" if math.isinf(x) else round(x, 6) for x in f] for f in frame])
                    self.assertEqual(run("--planes", "yuv", "--output", "json", "--convention", convention, *headed),
                                     (out, err, status))
                    if convention in ("libvmaf", "aom-ctc"):
                        # libvmaf's log, in its own convention unless another is asked for.
                        asked = ("--convention", convention) if convention == "aom-ctc" else ()
                        logs = [run("--planes", "yuv", "--output", "vmaf-" + kind, *asked, *headed)[0]
                                for kind in ("json", "xml")]
                        as_json, as_xml = json.loads(logs[0]), ElementTree.fromstring(logs[1])
                        names = ("psnr_y", "psnr_cb", "psnr_cr")
                        rounded = [[round(x, 6) for x in f] for f in frame]
                        self.assertEqual([[f["metrics"][n] for n in names] for f in as_json["frames"]], rounded)
                        self.assertEqual([[float(f.get(n)) for n in names] for f in as_xml.iter("frame")], rounded)
                        apsnr = {k: round(v, 6) for k, v in model.items() if k.startswith("apsnr_")}
                        self.assertEqual(as_json["aggregate_metrics"], apsnr)
                        self.assertEqual({k: float(v) for k, v in as_xml.find("aggregate_metrics").attrib.items()}, apsnr)
                        for pooled in ({n + "_" + k: v for n, m in as_json["pooled_metrics"].items() for k, v in m.items()},
                                       {m.get("name") + "_" + k: float(v) for m in as_xml.iter("metric")
                                        for k, v in m.attrib.items() if k != "name"}):
                            self.assertEqual(pooled, {k: round(v, 6) for k, v in vmaf_pooled.items()})

    def test_statistics_are_numpy_s(self):
        # 103 frames, so that every percentile falls between two ranks;
        # frames 10 and 50 (and any left alone) identical: infinite under
        # ffmpeg's convention.
        try:
            import numpy
        except ImportError:
            self.skipTest("numpy is not installed")
        rng = random.Random(7)
        source = bytes(rng.randrange(256) for _ in range(16 * 103))
        distorted = bytearray(source)
        for i in range(16 * 103):
            if i // 16 not in (10, 50) and rng.random() < (i // 16 % 7 + 1) / 8:
                distorted[i] ^= rng.randrange(1, 64)
        paths = [self.file("s", source), self.file("d", bytes(distorted))]
        for convention in ("zero", "ffmpeg"):
            with self.subTest(convention):
                out = run("--size", "4x4", "--pixel-format", "gray", "--output", "json", "--convention", convention,
                          *paths)[0]
                document = json.loads(out)
                values = numpy.array([figure(f["psnr_y"]) for f in document["frames"]])
                got = document["summary"]["y"]
                with numpy.errstate(invalid="ignore"):
                    expected = {"p%d" % q: numpy.percentile(values, q) for q in (1, 5, 50, 95, 99)}
                    expected["stddev"] = numpy.std(values)
                expected["harmonic_mean"] = len(values) / numpy.sum(1 / (values + 1)) - 1
                if convention == "ffmpeg":
                    # numpy interpolates a finite value and infinity to nan.
                    self.assertTrue(math.isnan(expected["p99"]))
                    expected["p99"] = math.inf
                # numpy works from the rows' six decimals, the summary from the exact values.
                for key, value in expected.items():
                    mine = float(got[key])
                    same = mine == value or (math.isnan(mine) and math.isnan(value))
                    self.assertTrue(same or math.isclose(mine, value, abs_tol=2e-6), (key, mine, value))
                self.assertEqual((got["min_frame"], got["max_frame"], got["identical_frames"]),
                                 (int(numpy.argmin(values)), int(numpy.argmax(values)),
                                  sum(source[f:f + 16] == distorted[f:f + 16] for f in range(0, 16 * 103, 16))))

    def test_bd_rate_from_a_table_of_encodes(self):
        bd = PROGRAM[:-1] + [os.path.join(os.path.dirname(PROGRAM[-1]), "psnr-bd")]
        table = self.file("rd.csv", b"label,bitrate,psnr_y,vmaf\r\n" + b"".join(
            b"%s,%d,%s,%s\r\n" % row for row in (
                (b"x264", 100, b"30", b"60"), (b"x264", 200, b"33.1", b"70"), (b"x264", 400, b"36", b"80"),
                (b"x264", 800, b"38.6", b"90"), (b"x265", 90, b"30.2", b"61"), (b"x265", 180, b"33.3", b"71"),
                (b"x265", 370, b"36.1", b"81"), (b"x265", 760, b"38.9", b"91"))))
        ragged = self.file("ragged.csv", b"label,bitrate,psnr_y\nx264,100\n")
        try_bd = "Try 'psnr-bd --help' for more information.\n"
        for arguments, expected in (
            (["x264", "x265", table], ("metric,bd_rate\npsnr_y,-12.377235\nvmaf,-14.689520\n", "", 0)),
            (["--method", "cubic", "--metric", "psnr_y", "x264", "x265", table],
             ("metric,bd_rate,bd_psnr\npsnr_y,-12.446237,0.537083\n", "", 0)),
            (["x264", "av1", table], ("", "psnr-bd: %s: no rows labelled 'av1'\n" % table, 1)),
            (["--metric", "ssim", "x264", "x265", table], ("", "psnr-bd: %s: no quality column 'ssim'\n" % table, 1)),
            (["x264", "x265", ragged], ("", "psnr-bd: %s: line 2 has 2 fields, the header 3\n" % ragged, 1)),
            (["x264", "x264", table], ("metric,bd_rate\npsnr_y,0.000000\nvmaf,0.000000\n", "", 0)),
            (["x264", "x265", self.directory + "/none"],
             ("", "psnr-bd: %s/none: No such file or directory\n" % self.directory, 1)),
            (["--method", "spline", "x264", "x265"], ("", "psnr-bd: invalid value 'spline' for --method\n" + try_bd, 2)),
            (["x264"], ("", "psnr-bd: missing the labels ANCHOR and TEST\n" + try_bd, 2)),
        ):
            with self.subTest(arguments):
                done = subprocess.run(bd + arguments, capture_output=True)
                self.assertEqual((done.stdout.decode(), done.stderr.decode(), done.returncode), expected)
        with open(table, "rb") as rows:
            done = subprocess.run(bd + ["x265", "x264"], stdin=rows, capture_output=True)
        self.assertEqual(done.stdout.decode().splitlines()[1], "psnr_y,14.125593")

    def test_hardware_decoders_forms_give_their_planar_values(self):
        def pairs(first, second, shift=0):
            return [s << shift for pair in zip(first, second) for s in pair]

        def yuyv(frame, width):
            y, u, v = frame
            return [[s for i in range(len(u)) for s in (y[2 * i], u[i], y[2 * i + 1], v[i])]]

        for form, planar, layout, depth, (width, height), pack in (
            ("nv12", "yuv420p", "420", 8, (7, 5), lambda f, w: [f[0], pairs(f[1], f[2])]),
            ("nv21", "yuv420p", "420", 8, (7, 5), lambda f, w: [f[0], pairs(f[2], f[1])]),
            ("p010le", "yuv420p10le", "420", 10, (7, 5),
             lambda f, w: [[s << 6 for s in f[0]], pairs(f[1], f[2], 6)]),
            ("p016le", "yuv420p16le", "420", 16, (7, 5), lambda f, w: [f[0], pairs(f[1], f[2])]),
            ("yuyv422", "yuv422p", "422", 8, (6, 3), yuyv),
        ):
            with self.subTest(form):
                planes = planes_of(layout, width, height)
                sides = [frames_of(planes, depth, 2, seed) for seed in (3, 4)]
                size = "%dx%d" % (width, height)
                outputs = []
                for name, frames in ((planar, sides), (form, [[pack(f, width) for f in s] for s in sides])):
                    paths = [self.file(name + str(i), raw_bytes(f, depth)) for i, f in enumerate(frames)]
                    outputs.append(run("--size", size, "--pixel-format", name, "--planes", "yuv", *paths))
                self.assertEqual(outputs[1], outputs[0])
                self.assertEqual(outputs[0][2], 0, outputs[0][1])

    @unittest.skipUnless(DECODING and shutil.which("ffmpeg"), "no decoding, or no ffmpeg to encode")
    def test_encodes_give_the_values_of_decoding_first(self):
        encoders = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], capture_output=True, text=True).stdout

        def ffmpeg(*words):  # Y4M of more than 8 bits is ffmpeg's "unofficial" (-strict -1)
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-threads", "1", *words[:-1], "-strict", "-1", words[-1]],
                           check=True)

        for encoder, container, pixel_format, (width, height), extra in (
            ("libx264", "mp4", "yuv420p", (48, 40), []),  # coded 48x48, cropped
            ("libx264", "mkv", "yuv444p", (35, 17), []),
            ("libx265", "mkv", "yuv420p10le", (42, 26), ["-x265-params", "log-level=none"]),
            ("libvpx-vp9", "ivf", "yuv420p", (35, 17), []),
            ("libaom-av1", "webm", "yuv420p", (35, 17), ["-cpu-used", "8"]),
        ):
            if " %s " % encoder not in encoders:
                continue
            with self.subTest(encoder + " " + container):
                path = lambda name: os.path.join(self.directory, name)
                ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25,scale=%d:%d" % (width, height),
                       "-frames:v", "6", "-pix_fmt", pixel_format, path("s.y4m"))
                ffmpeg("-i", path("s.y4m"), "-c:v", encoder, "-crf", "40", *extra, path("e." + container))
                for name in ("s.y4m", "e." + container):
                    ffmpeg("-i", path(name), "-f", "rawvideo", "-pix_fmt", pixel_format, path(name + ".yuv"))
                size = "%dx%d" % (width, height)
                decoded_first = run("--planes", "yuv", "--size", size, "--pixel-format", pixel_format,
                                    path("s.y4m.yuv"), path("e.%s.yuv" % container))
                self.assertEqual(run("--planes", "yuv", path("s.y4m"), path("e." + container)), decoded_first)
                document = json.loads(run("--output", "json", path("s.y4m"), path("e." + container))[0])
                distorted = document["summary"]["inputs"]["distorted"]
                self.assertEqual((distorted["width"], distorted["height"], distorted["frames"]), (width, height, 6))
                self.assertGreater(distorted["bitrate"], 0)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=48x40:rate=25", "-frames:v", "16", "-pix_fmt", "yuv420p",
               path("s.y4m"))
        ffmpeg("-i", path("s.y4m"), "-c:v", "libx264", "-g", "4", "-crf", "35", path("e.264"))
        with open(path("e.264"), "r+b") as stream:
            middle = len(stream.read()) * 55 // 100
            stream.seek(middle)
            stream.write(bytes(range(7, 247, 6)))
        self.assertEqual(run(path("s.y4m"), path("e.264")),
                         ("", "psnr-report: %s: cannot be decoded (Invalid data found when processing input)\n"
                          % path("e.264"), 1))

    def test_a_crop_gives_the_values_of_the_cropped_frames(self):
        width, height, (w, h, x, y) = 9, 7, (5, 3, 2, 4)
        planes = planes_of("420", width, height)
        sides = [frames_of(planes, 10, 2, seed) for seed in (5, 6)]

        def cropped(plane, plane_width, by):
            rows = [plane[r * plane_width:(r + 1) * plane_width] for r in range(len(plane) // plane_width)]
            across = (x // by, (x + w + by - 1) // by)
            return [s for row in rows[y // by:(y + h + by - 1) // by] for s in row[across[0]:across[1]]]

        windows = [[[cropped(p, planes[i][0], 1 if i == 0 else 2) for i, p in enumerate(f)] for f in side]
                   for side in sides]
        paths = [self.file("w%d" % i, raw_bytes(f, 10)) for i, f in enumerate(windows)]
        expected = run("--planes", "yuv", "--size", "%dx%d" % (w, h), "--pixel-format", "yuv420p10le", *paths)
        self.assertEqual(expected[2], 0, expected[1])
        header = b"YUV4MPEG2 W%d H%d C420p10\n" % (width, height)
        whole = [self.file("r%d" % i, raw_bytes(f, 10)) for i, f in enumerate(sides)]
        framed = [self.file("y%d" % i, b"".join(header * (n == 0) + b"FRAME\n" + raw_bytes([f], 10)
                                              for n, f in enumerate(side))) for i, side in enumerate(sides)]
        crop = ["--planes", "yuv", "--crop", "%dx%d+%d+%d" % (w, h, x, y)]
        self.assertEqual(run(*crop, "--size", "%dx%d" % (width, height), "--pixel-format", "yuv420p10le", *whole),
                         expected)
        self.assertEqual(run(*crop, *framed), expected)

    def test_alignment_finds_what_the_encode_did_and_nothing_in_a_static_scene(self):
        width, height, count = 32, 16, 24
        rng = random.Random(5)

        def picture(k):  # a pattern that moves: every frame unlike its neighbours
            luma = [int(128 + 60 * math.sin((x + 3 * k) / 5.0) + 40 * math.cos((y - 2 * k) / 4.0))
                    for y in range(height) for x in range(width)]
            return [luma, [100 + k] * (width * height // 4), [150 - k] * (width * height // 4)]

        def noisy(frame):  # an encode's small errors
            return [[min(255, max(0, v + rng.randrange(-2, 3))) for v in frame[0]], frame[1], frame[2]]

        source = [picture(k) for k in range(count)]
        foreign = [[[9] * (width * height)] + source[0][1:]] * 3
        source_path = self.file("s.yuv", raw_bytes(source, 8))
        size = ["--size", "%dx%d" % (width, height), "--pixel-format", "yuv420p"]
        for case, shown, options, found, pairs in (
            ("starts 3 later", range(3, count), ["--align", "auto"], "d.yuv starts 3 frames later than s.yuv",
             {"offset": 3, "dropped_source_frames": [], "repeating_distorted_frames": [],
              "unpaired_distorted_frames": []}),
            ("starts 3 earlier", [-1, -1, -1] + list(range(count - 3)), ["--align", "auto=4"],
             "d.yuv starts 3 frames earlier than s.yuv; the first 3 frames of d.yuv have no partner",
             {"offset": -3, "dropped_source_frames": [], "repeating_distorted_frames": [],
              "unpaired_distorted_frames": [0, 1, 2]}),
            ("two drops", list(range(10)) + list(range(12, count)), ["--align", "auto"],
             "d.yuv drops 2 frames of s.yuv",
             {"offset": 0, "dropped_source_frames": [10, 11], "repeating_distorted_frames": [],
              "unpaired_distorted_frames": []}),
            ("a repeat", list(range(15)) + [14] + list(range(15, count)), ["--align", "auto"],
             "d.yuv repeats 1 frame",
             {"offset": 0, "dropped_source_frames": [], "repeating_distorted_frames": [15],
              "unpaired_distorted_frames": []}),
            ("skips and a count", range(count), ["--skip-source", "2", "--skip-distorted", "1", "--frames", "3"],
             None, None),
        ):
            with self.subTest(case):
                frames = [noisy(source[i]) if i >= 0 else foreign[0] for i in shown]
                distorted_path = self.file("d.yuv", raw_bytes(frames, 8))
                inputs = [(source_path, distorted_path, size)]
                if DECODING and case == "two drops":  # pushed frame by frame from the decoder
                    for path, target in ((source_path, ".y4m"), (distorted_path, ".mkv")):
                        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-s", size[1], "-pix_fmt",
                                        "yuv420p", "-i", path, "-c:v", "ffv1" if target == ".mkv" else "wrapped_avframe",
                                        path + target], check=True)
                    inputs.append((source_path + ".y4m", distorted_path + ".mkv", []))
                for source_input, distorted_input, raw in inputs:
                    out, err, status = run("--output", "json", *raw, *options, source_input, distorted_input)
                    document = json.loads(out)
                    self.assertEqual(status, 0)
                    lines = [line for line in err.splitlines() if "aligned" in line]
                    self.assertEqual(lines, ["psnr-report: aligned: " + found.replace(
                        "d.yuv", distorted_input).replace("s.yuv", source_input)] if found else [])
                    self.assertEqual(document["summary"].get("alignment"), pairs)
                    expected = [(d, i) for d, i in enumerate(shown) if i >= 0]
                    if case == "skips and a count":
                        expected = [(1, 2), (2, 3), (3, 4)]
                    self.assertEqual([(f["frame"], f["source_frame"]) for f in document["frames"]], expected)
        # A static scene errs alike at every pairing: nothing is found, and
        # the output is the run's without the option, byte for byte.
        still = [source[0]] * 12
        self.file("s.yuv", raw_bytes(still, 8))
        self.file("d.yuv", raw_bytes([noisy(f) for f in still[:5] + still[7:]], 8))
        for output in ("csv", "json"):
            plain = run("--output", output, *size, source_path, os.path.join(self.directory, "d.yuv"))
            self.assertEqual(run("--output", output, *size, "--align", "auto", source_path,
                                 os.path.join(self.directory, "d.yuv")), plain)

    def test_a_source_cut_under_an_aligned_run_through_maps_is_a_read_error(self):
        # Frames of 512 KiB are summed in halves by two threads; the cut
        # leaves the first half of frame 10 and takes the second, which the
        # helper thread sums: its fault must end the run, not hang it.
        width, height, frame = 1024, 512, 1024 * 512
        rng = random.Random(9)
        frames = bytes(rng.randrange(256) for _ in range(frame)) * 30
        source = self.file("s.yuv", frames)
        fifo = os.path.join(self.directory, "d.fifo")
        os.mkfifo(fifo)
        report = subprocess.Popen(PROGRAM + ["--size", "%dx%d" % (width, height), "--pixel-format", "gray",
                                             "--align", "auto", source, fifo],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stream = open(fifo, "wb")
        stream.write(frames[:frame * 5])  # the run waits for a sixth frame to settle the offset
        stream.flush()
        os.truncate(source, frame * 10 + frame // 2)

        def write_rest():  # on a thread of its own: a run that hangs stops reading
            try:
                with stream:
                    stream.write(frames[frame * 5:])
            except BrokenPipeError:
                pass
        writer = threading.Thread(target=write_rest)
        writer.start()
        try:
            out, err = report.communicate(timeout=60)
        finally:
            report.kill()
            writer.join()
        self.assertEqual((out, err.decode(), report.returncode),
                         (b"", "psnr-report: %s: read error, or a damaged Y4M frame line\n" % source, 1))

    def test_identical_frames_print_as_asked(self):
        frame = self.file("f", bytes(range(16)))
        common = ["--size", "4x4", "--pixel-format", "gray", frame, frame]
        self.assertEqual(run(*common), ("frame,sse_y,psnr_y\n0,0,inf\n", "psnr-report: 1 frames compared\n", 0))
        out = run("--convention", "zero", *common)[0]
        self.assertEqual(out, "frame,sse_y,psnr_y\n0,0,0.000000\n")
        self.assertEqual(run("--identical", "zero", "--convention", "ffmpeg", *common)[0], out)
        document = json.loads(run("--identical=inf", "--convention=zero", "--output=json", *common)[0])
        self.assertEqual(document["frames"], [{"frame": 0, "sse_y": 0, "psnr_y": "inf"}])
        self.assertEqual(document["summary"]["y"]["global"], "inf")
        self.assertEqual(run("--identical", "cap:60", *common)[0], "frame,sse_y,psnr_y\n0,0,60.000000\n")

    def test_standard_input_and_the_ends_of_inputs(self):
        frame = bytes(range(16))
        source = self.file("s", frame * 3 + b"12345")
        common = ["--size", "4x4", "--pixel-format", "gray"]
        out, err, status = run(*common, source, "-", stdin=frame * 2)
        expected = ("psnr-report: warning: %s ends 5 bytes into a frame\n"
                    "psnr-report: warning: %s holds 3 whole frames, standard input 2\n"
                    "psnr-report: 2 frames compared\n") % (source, source)
        self.assertEqual((err, status), (expected, 0))
        self.assertEqual(out.count("\n"), 3)
        # Rows go out as frames finish; --strict fails after them, with no summary.
        expected = "psnr-report: %s ends 5 bytes into a frame\n" % source
        self.assertEqual(run("--strict", *common, source, "-", stdin=frame * 2), (out, expected, 1))
        # A closed standard input is refused, never taken for the file opened in its place.
        for operands in ((source, "-"), ("-", source)):
            closed = subprocess.run(PROGRAM + common + list(operands), capture_output=True,
                                    preexec_fn=lambda: os.close(0))
            self.assertEqual((closed.stdout, closed.stderr.decode(), closed.returncode),
                             (b"", "psnr-report: standard input: Bad file descriptor\n", 1))

    def test_a_long_run_holds_no_frame_s_values(self):
        if os.environ.get("PSNR_SANITIZED"):
            self.skipTest("a sanitizer's runtime holds memory of its own")
        count = 2000000
        paths = [self.file(name, random.Random(seed).randbytes(count)) for seed, name in enumerate("ab")]
        with open(os.devnull, "wb") as null:
            child = subprocess.Popen(PROGRAM + ["--size", "1x1", "--pixel-format", "gray"] + paths,
                                     stdout=null, stderr=subprocess.PIPE)
            err = child.stderr.read().decode()
            status, usage = os.wait4(child.pid, 0)[1:]
        self.assertEqual((err, os.waitstatus_to_exitcode(status)), ("psnr-report: %d frames compared\n" % count, 0))
        # Rows kept, 2 M frames took over 200 MB; the statistics keep 8 bytes
        # a frame of luma, 16 MB.
        self.assertLess(usage.ru_maxrss, 96 * 1024)

    def test_refusals_name_the_program_and_the_problem(self):
        raw = self.file("raw", bytes(32))
        y4m = self.file("y.y4m", b"YUV4MPEG2 W4 H4 F25:1 C420p10\nFRAME\n" + bytes(48))
        alpha = self.file("a.y4m", b"YUV4MPEG2 W4 H4 C444alpha\nFRAME\n" + bytes(64))
        other = self.file("o.y4m", b"YUV4MPEG2 W4 H2 C420p10\nFRAME\n" + bytes(24))
        huge = self.file("h.y4m", b"YUV4MPEG2 W4294967295 H4294967295 Cmono16\nFRAME\n" + bytes(64))
        zero_led = self.file("z.y4m", b"YUV4MPEG2 W4 H4 C420p010\nFRAME\n" + bytes(48))
        missing = os.path.join(self.directory, "missing")
        sized = ["--size", "4x4", "--pixel-format", "gray"]
        usage = [
            ((), "missing inputs"),
            ((raw,), "missing the distorted input after '%s'" % raw),
            ((raw, raw, raw), "extra operand '%s'" % raw),
            (("--frobnicate", raw, raw), "unrecognized option '--frobnicate'"),
            (("--planes", "uv", raw, raw), "invalid value 'uv' for --planes"),
            (("--peak", "-3", raw, raw), "invalid value '-3' for --peak"),
            (("--identical", "cap:x", raw, raw), "invalid value 'cap:x' for --identical"),
            (("--size", "4x4", raw, raw), "--size and --pixel-format go together"),
            (("--size", "4x4", "--pixel-format", "yuv420p10be", raw, raw),
             "invalid value 'yuv420p10be' for --pixel-format"),
            (("--size", "4x4", "--pixel-format", "yuv420p11le", raw, raw),
             "invalid value 'yuv420p11le' for --pixel-format"),
            (("--size", "3037000500x3037000500", "--pixel-format", "uyvy422", raw, raw),
             "invalid value '3037000500x3037000500' for --size with --pixel-format uyvy422"),
            (("--identical", "cap:-5", raw, raw), "invalid value 'cap:-5' for --identical"),
            (("-x", raw, raw), "unrecognized option '-x'"),
            ((raw, "--threads"), "option '--threads' requires a value"),
            (("--bit-depth", "7", raw, raw), "invalid value '7' for --bit-depth"),
            (("--crop", "0x4", raw, raw), "invalid value '0x4' for --crop"),
            (("--convention", "vmaf", raw, raw), "invalid value 'vmaf' for --convention"),
            (("--output", "xml", raw, raw), "invalid value 'xml' for --output"),
        ]
        for words, problem in usage:
            with self.subTest(words):
                self.assertEqual(run(*words), ("", "psnr-report: %s\n%s" % (problem, TRY), 2))
        header = "YUV4MPEG2 W4 H4 F25:1 C420p10"
        failures = [
            ((missing, raw), "%s: No such file or directory" % missing),
            (sized + ["--summary", missing + "/s.json", raw, raw], "%s/s.json: No such file or directory" % missing),
            ((self.directory, raw), "%s: Is a directory" % self.directory),
            (sized + [y4m, raw], "%s: Y4M header '%s' does not match the size and pixel format given, 4x4 gray" % (y4m, header)),
            ((y4m, other), "%s: Y4M header 'YUV4MPEG2 W4 H2 C420p10' does not match the source's header" % other),
            ((alpha, y4m), "%s: Y4M header 'YUV4MPEG2 W4 H4 C444alpha' names frames that cannot be read: "
                           "planes of 4:2:0, 4:2:2, 4:4:4 or mono, of 8, 9, 10, 12, 14 or 16 bits" % alpha),
            ((huge, y4m), "%s: Y4M header 'YUV4MPEG2 W4294967295 H4294967295 Cmono16' names frames that cannot be "
                          "read: planes of 4:2:0, 4:2:2, 4:4:4 or mono, of 8, 9, 10, 12, 14 or 16 bits" % huge),
            ((y4m, zero_led), "%s: Y4M header 'YUV4MPEG2 W4 H4 C420p010' does not match the source's header" % zero_led),
            (("--crop", "2x2+1+0", y4m, y4m), "the crop window is not within the frames, or starts on a column "
                                              "or row without chroma of its own"),
            ((y4m, raw), "%s: neither Y4M nor a video FFmpeg can read (Invalid data found when processing input): "
                         "give --size and --pixel-format for raw YUV" % raw if DECODING else
                         "%s: not Y4M, and this build has no FFmpeg libraries to decode it: build it with "
                         "libavformat-dev, libavcodec-dev and libavutil-dev installed, or give --size and "
                         "--pixel-format for raw YUV" % raw),
        ]
        for words, message in failures:
            with self.subTest(words):
                self.assertEqual(run(*words), ("", "psnr-report: %s\n" % message, 1))
        self.assertEqual(run("--version"), ("psnr-report 1.2.0\n", "", 0))
        self.assertTrue(run("--help")[0].startswith("Usage: psnr-report [OPTION]... SOURCE DISTORTED\n"))

    # ffmpeg computes and keeps a frame's values in single precision, good to
    # about seven digits: it agrees within two units of a float's last place.
    # Its Y4M files of 16-bit 4:2:0 and 4:2:2 frames of odd width hold chroma
    # rows a byte short, so those sizes are compared as raw frames only.
    def test_values_are_ffmpeg_s(self):
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is not installed")
        for pixel_format in ("yuv420p", "yuv422p", "yuv444p", "gray", "yuv420p10le", "yuv422p10le",
                             "yuv444p10le", "gray10le"):
            for size in ("64x48", "35x17"):
                with self.subTest(pixel_format + " " + size):
                    raw = ["-f", "rawvideo", "-pixel_format", pixel_format, "-video_size", size]
                    paths = []
                    # Frame 1 is left alone: its luma is identical.
                    for name, extra in (("s", []), ("d", ["-vf", "noise=alls=12:allf=t:enable='not(eq(n,1))'"])):
                        paths.append(os.path.join(self.directory, name))
                        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=%s:rate=5" % size, "-frames:v", "3"] + extra +
                                       ["-pix_fmt", pixel_format] + raw[:2] + [paths[-1]], check=True)
                    words = ["--planes", "yuv", "--output", "json", "--size", size, "--pixel-format", pixel_format]
                    ours = json.loads(run(*words, *paths)[0])["frames"]
                    stats = os.path.join(self.directory, "stats")
                    logged = subprocess.run(["ffmpeg", "-v", "info"] + raw + ["-i", paths[1]] + raw +
                                            ["-i", paths[0], "-lavfi", "psnr=stats_file=%s,metadata=print:file=-" %
                                             stats, "-f", "null", "-"], check=True, capture_output=True)
                    theirs = logged.stdout.decode()
                    summary = [line.split("] ", 1)[1] for line in logged.stderr.decode().splitlines() if "] PSNR y:" in line]
                    with open(stats) as written:
                        expected = written.read() + summary[0] + "\n"
                    mine = run(*words[:-6], "--output", "ffmpeg", *words[-4:], *paths)[0]
                    self.assertEqual(mine, expected)
                    values = [line.split("=") for line in theirs.splitlines() if ".psnr.psnr." in line]
                    planes = 1 if pixel_format.startswith("gray") else 3
                    self.assertEqual(len(values), 3 * planes)
                    for i, (key, value) in enumerate(values):
                        mine = figure(ours[i // planes]["psnr_" + key[-1]])
                        if math.isinf(mine):
                            self.assertEqual(float(value), mine, key)
                            continue
                        ulp = 2.0 ** (math.floor(math.log2(mine)) - 23)
                        self.assertLessEqual(abs(mine - float(value)), 2 * ulp + 5e-7, key)
                    if size == "64x48":
                        for path in paths:
                            subprocess.run(["ffmpeg", "-v", "error", "-y"] + raw + ["-i", path, "-strict", "-1",
                                            path + ".y4m"], check=True)
                        as_y4m = run("--planes", "yuv", "--output", "json", paths[0] + ".y4m", paths[1] + ".y4m")
                        self.assertEqual(json.loads(as_y4m[0])["frames"], ours)


if __name__ == "__main__":
    PROGRAM[:] = sys.argv[2:] + [sys.argv[1]]
    unittest.main(argv=sys.argv[:1], verbosity=2)
