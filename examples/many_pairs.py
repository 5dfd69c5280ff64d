#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Measures many pairs of sequences as Dask tasks, on this machine or a cluster.

    many_pairs.py MANIFEST.csv OUTPUT.csv [--scheduler ADDRESS] [--workers N] [--planes y]

MANIFEST.csv has the header source,distorted,width,height,pixel_format (in any
case, a byte-order mark allowed), and may add label and bitrate, a row per
pair; width, height and pixel_format stay empty for Y4M pairs, whose
headers give them, and for encoded files (mp4, mkv, ivf...), which are
decoded, and a path that is not absolute is taken from the manifest's
folder. OUTPUT.csv gets a row per pair as soon as it is measured, so that a
run stopped midway leaves every finished pair on disk: row (the pair's row
of the manifest, from 1), label, source, distorted, bitrate (the
manifest's, or else the decoded distorted stream's bits a second), frames,
mean (psnr's figure), each plane's mean, global, min and max, the weighted
(6 Y + U + V) / 8, and error, empty unless the pair could not be measured
(a row that cannot be read, an input that cannot, no whole frame pair, or a
worker without the psnr module); the other pairs go on. With --planes y
only luma is read, as the psnr tool reads it, and the chroma columns stay
empty. Labels and bitrates make OUTPUT.csv psnr-bd's input:
psnr-bd --metric y_global ANCHOR TEST OUTPUT.csv.

Without --scheduler, Dask's multiprocessing scheduler measures N pairs at
once (default: one per processor), each in a process of its own forked
from this one, which ends with it; with it, the pairs go to the
Dask scheduler at ADDRESS (dask.distributed), whose workers must see the
same files at the same paths (shared storage) and have the psnr module
installed; each pair is measured on one thread of a worker. Where no worker
is left for 10 s, the pairs not yet measured are written with that error.
"""
import argparse
import csv
import os
import sys
import time
import warnings

PLANES = ("y", "u", "v")
STATISTICS = ("mean", "global", "min", "max")
COLUMNS = (["row", "label", "source", "distorted", "bitrate", "frames", "mean"] +
           ["%s_%s" % (plane, statistic) for plane in PLANES for statistic in STATISTICS] +
           ["weighted", "error"])


def error_row(pair, error):
    row = dict.fromkeys(COLUMNS, "")
    row.update({key: pair.get(key) or "" for key in ("row", "label", "source", "distorted", "bitrate")}, error=error)
    return row


def measure_pair(pair, planes, threads):
    """One row of OUTPUT.csv for one row of MANIFEST.csv; runs on a worker."""
    try:
        import psnr
    except ImportError:
        import socket

        return error_row(pair, "ImportError: the worker on %s has no psnr module: install it there "
                               "(pip install psnr's source folder, or Debian's python3-psnr)" % socket.gethostname())
    if None in pair or None in pair.values():
        return error_row(pair, "ValueError: the row's fields are not the header's")
    try:
        given = {}
        if pair.get("width") or pair.get("height") or pair.get("pixel_format"):
            given = dict(width=int(pair["width"]), height=int(pair["height"]),
                         pixel_format=pair["pixel_format"])
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            result = psnr.measure(pair["source"], pair["distorted"], planes=planes, threads=threads,
                                  **given)
    except (OSError, ValueError, TypeError, MemoryError) as error:
        return error_row(pair, "%s: %s" % (type(error).__name__, error))
    summary = result.summary
    if summary["frames"] == 0:
        return error_row(pair, "ValueError: no whole frame pair to compare")
    row = error_row(pair, "")
    row.update(frames=summary["frames"], mean="%.6f" % result.mean)
    if not row["bitrate"] and "inputs" in summary:
        row["bitrate"] = "%.0f" % summary["inputs"]["distorted"]["bitrate"]
    for plane in PLANES:
        for statistic in STATISTICS if plane in summary else ():
            row["%s_%s" % (plane, statistic)] = "%.6f" % summary[plane][statistic]
    if "weighted" in summary:
        row["weighted"] = "%.6f" % summary["weighted"]
    return row


def read_manifest(path):
    """The manifest's rows, their paths taken from its folder."""
    with open(path, newline="", encoding="utf-8-sig") as manifest:
        reader = csv.DictReader(manifest)
        if reader.fieldnames is not None:
            reader.fieldnames = [name.strip().lower() for name in reader.fieldnames]
        pairs = list(reader)
    missing = {"source", "distorted"} - set(reader.fieldnames or ())
    if missing:
        raise ValueError("%s: the header names no %s column" % (path, " and no ".join(sorted(missing))))
    folder = os.path.dirname(os.path.abspath(path))
    for number, pair in enumerate(pairs, 1):
        pair["row"] = str(number)
        for side in ("source", "distorted"):
            if pair.get(side):
                pair[side] = os.path.join(folder, pair[side])
    return pairs


def write_unmeasured(rows, pairs, writer, error):
    """Writes each pair that has no row yet with the error that ended the run."""
    for n in (n for n, row in enumerate(rows) if row is None):
        rows[n] = error_row(pairs[n], error)
        writer.writerow(rows[n])


def positive(text):
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError("%r is not a count of workers" % text)
    return int(text)


def gather_as_done(client, futures, pairs, writer, output):
    """Writes each pair's row once it is done."""
    from distributed import wait

    rows = [None] * len(futures)
    at = {future.key: n for n, future in enumerate(futures)}
    pending, alone_since = set(futures), None
    while pending:
        try:
            done, pending = wait(pending, timeout=1, return_when="FIRST_COMPLETED")
        except TimeoutError:
            done = set()
        measured = False
        for future in done:
            n = at[future.key]
            try:
                rows[n] = future.result(timeout=1)
            except TimeoutError:  # its worker died before handing it on: computed again
                pending.add(future)
                continue
            except Exception as error:  # a worker's failure
                rows[n] = error_row(pairs[n], "%s: %s" % (type(error).__name__, error))
            writer.writerow(rows[n])
            measured = True
        output.flush()
        if measured or client.scheduler_info()["workers"]:
            alone_since = None
        elif alone_since is None:
            alone_since = time.monotonic()
        elif time.monotonic() - alone_since > 10:
            break
    write_unmeasured(rows, pairs, writer, "RuntimeError: no worker left to measure the pair")
    return rows


def die_with_parent(parent):
    """Runs first in each pair's process: it ends with the run, so that a
    run stopped midway leaves none behind, blocked on an input."""
    if sys.platform.startswith("linux"):
        import ctypes
        import signal

        ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    if os.getppid() != parent:
        os._exit(1)


def measure_row(pair, planes, threads):
    try:
        return measure_pair(pair, planes, threads)
    except Exception as error:  # nothing a pair does may stop the others
        return error_row(pair, "%s: %s" % (type(error).__name__, error))


def measure_here(pairs, planes, workers, writer, output):
    """Measures the pairs on Dask's multiprocessing scheduler, each row
    written here as its pair finishes. Processes, not threads: pairs
    measured at once in one address space map their files into it at once,
    and where the files' pages had been read back from disk, that made 32
    pairs cost 1.28 times xargs's time, against 1.08 times in processes."""
    import concurrent.futures
    import multiprocessing

    import dask
    from dask.callbacks import Callback

    try:
        import psnr  # noqa: F401 (imported once, here, for the forked processes)
    except ImportError:
        pass  # each pair says so
    rows = [None] * len(pairs)
    threads = max(1, (os.cpu_count() or 1) // workers)
    tasks = [dask.delayed(measure_row, pure=False)(pair, planes, threads, dask_key_name="pair-%09d" % n)
             for n, pair in enumerate(pairs)]

    def write(key, row, *_):
        rows[int(key[5:])] = row
        writer.writerow(row)
        output.flush()

    with concurrent.futures.ProcessPoolExecutor(workers, multiprocessing.get_context("fork"), die_with_parent,
                                                (os.getpid(),)) as pool, Callback(posttask=write):
        try:
            dask.compute(*tasks, scheduler="processes", pool=pool, chunksize=1)
        except concurrent.futures.BrokenExecutor as error:  # killed, out of memory say
            write_unmeasured(rows, pairs, writer, "RuntimeError: the process measuring the pair died (%s)" % error)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("manifest")
    parser.add_argument("output")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=positive, default=os.cpu_count(),
                        help="pairs measured at once here")
    parser.add_argument("--planes", choices=("yuv", "y"), default="yuv", help="the planes measured")
    arguments = parser.parse_args()
    name = os.path.basename(sys.argv[0])
    # The output is opened first, so that a path that cannot be written is
    # found before any pair is measured.
    try:
        pairs = read_manifest(arguments.manifest)
        output = open(arguments.output, "w", newline="")
    except (OSError, ValueError) as error:
        print("%s: %s" % (name, error), file=sys.stderr)
        return 1

    with output:
        writer = csv.DictWriter(output, fieldnames=COLUMNS)
        writer.writeheader()
        if arguments.scheduler:
            from dask.distributed import Client

            try:
                client = Client(arguments.scheduler, timeout=5)
            except (OSError, TimeoutError) as error:
                print("%s: no Dask scheduler at %s: %s" % (name, arguments.scheduler, error), file=sys.stderr)
                return 1
            with client:
                # A worker's default is a thread per processor: each pair
                # measured at once gets its share of them.
                futures = client.map(measure_pair, pairs, planes=arguments.planes, threads=1, pure=False)
                rows = gather_as_done(client, futures, pairs, writer, output)
        else:
            rows = measure_here(pairs, arguments.planes, arguments.workers, writer, output)
    failed = len(pairs) - sum(1 for row in rows if not row["error"])
    print("measured %d of %d pairs, %d failed" % (len(pairs) - failed, len(pairs), failed), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
