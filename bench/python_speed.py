#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Times the Python module side by side with the tool, the C library and numpy.

    PYTHONPATH=BUILD/python LD_LIBRARY_PATH=BUILD bench/python_speed.py BUILD [FRAMES] [ROUNDS] [PAIRS]

On a generated 1920x1080 4:2:0 pair of FRAMES frames (default 240), in
ROUNDS rounds (default 5) that alternate the contenders, medians as Markdown:
psnr.measure in this process against the psnr process on the same files,
warm and cold (both files dropped from the page cache before each run), and
a whole python3 that imports psnr and measures; psnr.compare on the luma
planes as a uint8 stack in memory against a psnr session on the same memory
through ctypes and against numpy's formula; examples/many_pairs.py over
PAIRS and 4 x PAIRS rows (default 16) naming the pair, two at once: luma alone against psnr and every plane against psnr-report
--planes yuv, run with xargs -P2, and its fixed cost and cost per further
pair apart, and where the fixed cost goes.
"""
import csv
import ctypes
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import psnr

WIDTH, HEIGHT = 1920, 1080


def seconds(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def drop(*paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)


def alternate(rounds, contenders, before=lambda: None):
    """Median seconds of each named contender, run in turn each round, the
    order rotated every round so that each runs first, second, ... in turn."""
    times = {name: [] for name in contenders}
    order = list(contenders.items())
    for round_ in range(rounds):
        shift = round_ % len(order)
        for name, run in order[shift:] + order[:shift]:
            before()
            times[name].append(seconds(run))
    return {name: statistics.median(values) for name, values in times.items()}


class plane(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("stride", ctypes.c_ssize_t), ("step", ctypes.c_ssize_t)]


class frame_format(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("layout", ctypes.c_int32),
                ("bit_depth", ctypes.c_int32)]


def session_values(library, reference, distorted):
    """Each frame's luma PSNR through a psnr session, as a C caller gets it."""
    session = ctypes.c_void_p()
    format_ = frame_format(reference.shape[2], reference.shape[1], 400, 8)
    assert library.psnr_session_open(ctypes.byref(format_), None, ctypes.byref(session)) == 0
    values = (ctypes.c_double * 20)()  # psnr_frame_values: index, then y's sse, samples, psnr
    out = np.empty(len(reference))
    for n in range(len(reference)):
        x = (plane * 3)(plane(reference[n].ctypes.data, reference.strides[1], 1))
        y = (plane * 3)(plane(distorted[n].ctypes.data, distorted.strides[1], 1))
        library.psnr_session_add(session, x, y, values)
        out[n] = values[3]
    library.psnr_session_close(session)
    return out


def numpy_values(reference, distorted):
    out = np.empty(len(reference))
    for n in range(len(reference)):
        difference = reference[n].astype(np.int32) - distorted[n]
        out[n] = 20 * math.log10(255 / math.sqrt(np.mean(difference * difference)))
    return out


def row(label, value, against, base):
    print("| %s | %.3f s | %s, %.3f s | %.2f |" % (label, value, against, base, value / base))


def time_files(build, src, dst, rounds):
    """psnr.measure, and a python3 that measures, against the psnr process."""
    tool = [os.path.join(build, "psnr"), str(WIDTH), str(HEIGHT), "420", src, dst]
    figure = subprocess.run(tool, capture_output=True, check=True, text=True).stdout
    measured = psnr.measure(src, dst, width=WIDTH, height=HEIGHT, pixel_format="yuv420p")
    assert figure == "avgerage psnr:%.6f\n" % measured.mean, (figure, measured.mean)
    program = ("import psnr; psnr.measure(%r, %r, width=%d, height=%d, pixel_format='yuv420p')"
               % (src, dst, WIDTH, HEIGHT))
    contenders = {
        "tool": lambda: subprocess.run(tool, stdout=subprocess.DEVNULL, check=True),
        "measure": lambda: psnr.measure(src, dst, width=WIDTH, height=HEIGHT, pixel_format="yuv420p"),
        "python3": lambda: subprocess.run([sys.executable, "-c", program], check=True),
    }
    return alternate(rounds, contenders), alternate(rounds, contenders, lambda: drop(src, dst))


def time_memory(build, src, dst, rounds):
    """psnr.compare on the luma planes against a C session and numpy."""
    frame_bytes = WIDTH * HEIGHT * 3 // 2
    stacks = [np.fromfile(path, np.uint8).reshape(-1, frame_bytes)[:, :WIDTH * HEIGHT]
              .reshape(-1, HEIGHT, WIDTH) for path in (src, dst)]
    library = ctypes.CDLL(os.path.join(build, "libpsnr.so.1"))
    library.psnr_session_open.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    library.psnr_session_add.argtypes = [ctypes.c_void_p] * 4
    library.psnr_session_close.argtypes = [ctypes.c_void_p]
    compared = psnr.compare(*stacks)
    assert np.array_equal(compared, session_values(library, *stacks))
    assert np.allclose(compared, numpy_values(*stacks), rtol=1e-12)
    return alternate(rounds, {
        "compare": lambda: psnr.compare(*stacks),
        "session": lambda: session_values(library, *stacks),
        "numpy": lambda: numpy_values(*stacks),
    })


def time_pairs(build, work, src, dst, rounds, count):
    """many_pairs.py over count rows naming the pair, against xargs -P2."""
    example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "many_pairs.py")
    manifest, output = os.path.join(work, "manifest.csv"), os.path.join(work, "output.csv")
    with open(manifest, "w") as out:
        out.write("source,distorted,width,height,pixel_format\n")
        out.write("%s,%s,%d,%d,yuv420p\n" % (src, dst, WIDTH, HEIGHT) * count)
    size = "%d %d 420" % (WIDTH, HEIGHT)
    report = "--planes yuv --size %dx%d --pixel-format yuv420p" % (WIDTH, HEIGHT)

    def by_xargs(program, arguments):
        subprocess.run(["xargs", "-P2", "-n2", os.path.join(build, program), *arguments.split()],
                       input=("%s %s\n" % (src, dst)) * count, text=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)

    def many_pairs(*planes):
        subprocess.run([sys.executable, example, manifest, output, "--workers", "2", *planes], check=True,
                       stderr=subprocess.DEVNULL)

    times = alternate(rounds, {
        "luma": lambda: many_pairs("--planes", "y"),
        "psnr": lambda: by_xargs("psnr", size),
        "planes": many_pairs,
        "report": lambda: by_xargs("psnr-report", report),
    })
    expected = psnr.measure(src, dst, width=WIDTH, height=HEIGHT, pixel_format="yuv420p").mean
    with open(output, newline="") as rows:
        assert [row["mean"] for row in csv.DictReader(rows)] == ["%.6f" % expected] * count
    return times


def time_startup(rounds):
    """Where many_pairs.py's fixed cost goes: the interpreter, importing psnr and numpy, importing Dask."""
    steps = {
        "interpreter": "pass",
        "module": "import psnr",
        "dask": "import psnr, dask, dask.multiprocessing",
    }
    return alternate(rounds, {name: lambda code=code: subprocess.run([sys.executable, "-c", code], check=True)
                              for name, code in steps.items()})


def main():
    build = os.path.abspath(sys.argv[1])
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 240
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    with tempfile.TemporaryDirectory() as work:
        src, dst = os.path.join(work, "src.yuv"), os.path.join(work, "dst.yuv")
        subprocess.run([os.path.join(build, "make_demo_pair"), str(WIDTH), str(HEIGHT), str(frames), src, dst],
                       check=True)
        size = os.path.getsize(src)
        warm, cold = time_files(build, src, dst, rounds)
        memory = time_memory(build, src, dst, rounds)
        # Two counts of pairs part the cluster's fixed cost from its cost per pair.
        few, many = (time_pairs(build, work, src, dst, rounds, count) for count in (pairs, 4 * pairs))
        startup = time_startup(rounds)

    print("1920x1080 4:2:0, %d frames (%d bytes each); medians of %d alternated rounds; %d processors, %s"
          % (frames, size, rounds, os.cpu_count(), platform_name()))
    print()
    print("| run | time | against | ratio |")
    print("|---|---|---|---|")
    for state, times in (("warm", warm), ("cold", cold)):
        row("psnr.measure on files, %s" % state, times["measure"], "psnr process", times["tool"])
        row("python3 -c 'import psnr; psnr.measure(...)', %s" % state, times["python3"], "psnr process",
            times["tool"])
    row("psnr.compare, uint8 luma stack in memory", memory["compare"], "C session through ctypes",
        memory["session"])
    row("numpy's formula, the same stack", memory["numpy"], "psnr.compare", memory["compare"])
    contests = (("luma", " --planes y", "psnr", "psnr"), ("planes", "", "report", "psnr-report --planes yuv"))
    for count, times in ((pairs, few), (4 * pairs, many)):
        for name, option, other, against in contests:
            row("many_pairs.py%s, %d pairs, 2 at once" % (option, count), times[name],
                "%s with xargs -P2" % against, times[other])
    for name, option, other, against in contests:
        row("many_pairs.py%s, each further pair" % option, (many[name] - few[name]) / (3 * pairs),
            "%s with xargs -P2" % against, (many[other] - few[other]) / (3 * pairs))
    fixed = few["luma"] - pairs * (many["luma"] - few["luma"]) / (3 * pairs)
    print()
    print("many_pairs.py's fixed cost: %.2f s, of which the interpreter %.2f s, importing psnr and numpy %.2f s,"
          " importing Dask %.2f s" % (fixed, startup["interpreter"], startup["module"] - startup["interpreter"],
                                      startup["dask"] - startup["module"]))


def platform_name():
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return os.uname().machine


if __name__ == "__main__":
    main()
