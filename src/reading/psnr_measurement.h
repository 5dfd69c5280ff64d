// SPDX-License-Identifier: BSD-2-Clause
// Luma PSNR of two YUV sequences, raw or Y4M, frame pair by frame pair.
#pragma once

#include "frames/frame_geometry.h"
#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/unit_workers.h"

// Compares whole frame pairs until either input has no whole frame left and
// stores the mean frame PSNR (0.0 when no pair was compared). An input that
// starts with a Y4M header is read as Y4M, once its header agrees with the
// geometry: the source's header is checked first. The outcome is that of
// reading source frame, distorted frame, and so on, in order: a read error
// counts only where that order meets it first. A regular file is read from
// its current offset, which stays as it is; anything else is read forward.
// Files are read by position or through maps as `access` says (measured:
// whichever costs less on these files), by `workers` threads (0: as many as
// help). Each frame's value goes to `report` in frame order, if given, on
// the calling thread. Both descriptors are left open.
struct measure_result {
    double average_psnr = 0.0;
    std::int64_t frame_count = 0;
};
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr, int workers = 0);
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, int workers, const frame_report* report,
                                 measure_result& result);
