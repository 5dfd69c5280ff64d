// SPDX-License-Identifier: BSD-2-Clause
// PSNR of two YUV sequences, raw or in a container, frame pair by frame pair.
#pragma once

#include <span>
#include <string>

#include "frames/frame_geometry.h"
#include "frames/run_statistics.h"
#include "reading/input_ends.h"
#include "reading/input_layouts.h"
#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/unit_workers.h"

// The psnr tool's frames: the luma plane, or in multiplex mode the odd
// bytes, 8-bit samples of peak 255, identical frames at 0 dB.
measured_frames tool_frames(const frame_geometry& geometry);

// Frames of a format, or of the first header where format is null, and
// the rule of each bit depth from 8; Y,
// or every plane the format has; the window of each, which must fit a
// format given.
measured_frames format_frames(const pixel_format* format, bool all_planes,
                              std::span<const psnr_rule, rule_depths> rules,
                              const frame_window& window);

struct measure_result {
    double average_psnr = 0.0;  // the psnr tool's figure: the mean of plane 0
    std::int64_t frame_count = 0;
    run_statistics statistics;
    measured_frames frames;  // as measured: the format a header gave among them
    input_headers headers;
    input_end ends[2];  // where asked for
    alignment_record alignment;
};

// Compares whole frame pairs until either input has no whole frame left.
// An input that starts with a container's header is read in that
// container, once its header agrees with the frames measured: the source's
// header is checked first.
// The outcome is that of reading source frame, distorted frame, and so on,
// in order: a read error counts only where that order meets it first. A
// regular file is read from its current offset, which stays as it is;
// anything else is read forward. Files are read by position or through maps
// as `access` says (measured: whichever costs less on these files), by
// `workers` threads (0: as many as help). Each frame's value goes to
// `report` in frame order, if given, on the calling thread. With
// count_ends, both inputs are then read to their ends (a stream waited for)
// to tell how many frames each holds. Where stop is given and set to
// non-zero (from any thread or a signal handler), the run ends soon after
// with `stopped`. Both descriptors are left open.
measure_status measure_sequences(int source_fd, int distorted_fd, const measured_frames& frames,
                                 file_access access, int workers, const frame_report* report,
                                 bool count_ends, measure_result& result,
                                 const std::int32_t* stop = nullptr);

// The psnr tool's measurement: the mean alone, or with each frame's value.
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr, int workers = 0);
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, int workers, const frame_report* report,
                                 measure_result& result, const std::int32_t* stop = nullptr);
