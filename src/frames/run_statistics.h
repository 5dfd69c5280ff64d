// SPDX-License-Identifier: BSD-2-Clause
// A run's values, added frame by frame in frame order: per plane and for
// all samples pooled, the sum of frame values, their least and greatest,
// and the sum of squared errors that gives the value of the pooled error
// (x264's "Global"); and the sum whose mean is the psnr tool's figure. No
// I/O here.
#pragma once

#include <cstdint>

#include "frames/compared_planes.h"
#include "frames/frame_psnr.h"

// Sums of squared errors over a run: a frame's is below 2^63, so a run's
// needs more than 64 bits.
__extension__ using sse_total = unsigned __int128;

struct plane_statistics {
    double psnr_sum = 0.0;
    double least = 0.0;
    double most = 0.0;
    sse_total sse = 0;
};

struct run_statistics {
    std::int64_t frames = 0;
    plane_statistics planes[3];
    plane_statistics all;
    double tool_sum = 0.0;  // of the frames' tool values
};

void add_frame(run_statistics& run, const frame_value& value, const compared_planes& planes);

struct plane_summary {
    double mean;    // of the frame values; 0 without frames
    double global;  // of the pooled error
    double least;
    double most;
};

// Plane p of 0 to 2, or 3 for all samples pooled.
plane_summary summarize(const run_statistics& run, int plane, const compared_planes& planes,
                        const psnr_rule& rule);

// (luma_weight * Y + U + V) / (luma_weight + 2) of the planes' means.
double weighted_mean(const run_statistics& run, int luma_weight);

// The psnr tool's figure: the mean of the frames' tool values.
double tool_mean(const run_statistics& run);
