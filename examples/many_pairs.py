#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Measures many pairs of sequences as Dask tasks, on this machine or a cluster.

    many_pairs.py MANIFEST.csv OUTPUT.csv [--scheduler ADDRESS] [--workers N] [--planes y]

MANIFEST.csv has the header source,distorted,width,height,pixel_format, a row
per pair; width, height and pixel_format stay empty for Y4M pairs, whose
headers give them. OUTPUT.csv gets a row per pair, in the manifest's order:
source, distorted, frames, mean (psnr's figure), each plane's mean, global,
min and max, the weighted (6 Y + U + V) / 8, and error, empty unless the pair
could not be measured; the other pairs go on. With --planes y only luma is
read, as the psnr tool reads it, and the chroma columns stay empty.

Without --scheduler a local cluster of N workers (default: one per
processor) starts in this process; with it, the pairs go to the Dask
scheduler at ADDRESS, whose workers must see the same files at the same
paths (shared storage) and have the psnr module installed; each pair is
measured on one thread of a worker.
"""
import argparse
import csv
import os
import sys

PLANES = ("y", "u", "v")
STATISTICS = ("mean", "global", "min", "max")
COLUMNS = (["source", "distorted", "frames", "mean"] +
           ["%s_%s" % (plane, statistic) for plane in PLANES for statistic in STATISTICS] +
           ["weighted", "error"])


def measure_pair(pair, planes, threads):
    """One row of OUTPUT.csv for one row of MANIFEST.csv; runs on a worker."""
    import psnr

    row = dict.fromkeys(COLUMNS, "")
    row.update(source=pair["source"], distorted=pair["distorted"])
    try:
        given = {}
        if pair.get("width") or pair.get("height") or pair.get("pixel_format"):
            given = dict(width=int(pair["width"]), height=int(pair["height"]),
                         pixel_format=pair["pixel_format"])
        result = psnr.measure(pair["source"], pair["distorted"], planes=planes, threads=threads,
                              **given)
    except (OSError, ValueError, MemoryError) as error:
        row["error"] = "%s: %s" % (type(error).__name__, error)
        return row
    summary = result.summary
    row.update(frames=summary["frames"], mean="%.6f" % result.mean)
    for plane in PLANES:
        for statistic in STATISTICS if plane in summary else ():
            row["%s_%s" % (plane, statistic)] = "%.6f" % summary[plane][statistic]
    if "weighted" in summary:
        row["weighted"] = "%.6f" % summary["weighted"]
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("manifest")
    parser.add_argument("output")
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="workers of the local cluster")
    parser.add_argument("--planes", choices=("yuv", "y"), default="yuv", help="the planes measured")
    arguments = parser.parse_args()
    with open(arguments.manifest, newline="") as manifest:
        pairs = list(csv.DictReader(manifest))

    from dask.distributed import Client, LocalCluster

    # The pairs measured at once share the processors, a Dask worker's
    # default being a thread per processor: each pair gets its share, as
    # more threads than processors only contend.
    threads = 1
    if arguments.scheduler:
        client = Client(arguments.scheduler)
    else:
        threads = max(1, (os.cpu_count() or 1) // arguments.workers)
        # The measurement leaves the GIL, so threads measure at once, and a
        # cluster of threads starts in a fraction of the time of processes.
        client = Client(LocalCluster(n_workers=1, threads_per_worker=arguments.workers,
                                     processes=False, dashboard_address=None))
    with client:
        rows = client.gather(client.map(measure_pair, pairs, planes=arguments.planes, threads=threads,
                                                    pure=False))
    with open(arguments.output, "w", newline="") as output:
        writer = csv.DictWriter(output, fieldnames=COLUMNS)
        writer.writeheader()
        writer.writerows(rows)
    failed = sum(1 for row in rows if row["error"])
    print("measured %d of %d pairs, %d failed" % (len(rows) - failed, len(rows), failed), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
