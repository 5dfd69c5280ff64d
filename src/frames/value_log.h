// SPDX-License-Identifier: BSD-2-Clause
// Every frame value of a run, kept for the statistics that need them all:
// spread, harmonic mean and percentiles; and where the least and greatest
// lie and how many frames had no difference, counted as frames come. Eight
// bytes a value: Y alone for a run of luma (its pooled value is Y's), or
// Y, U, V and all samples pooled. No I/O here.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "frames/compared_planes.h"
#include "frames/frame_psnr.h"

struct freed_memory {
    void operator()(void* memory) const { std::free(memory); }
};

struct value_log {
    std::unique_ptr<double[], freed_memory> values;  // `sets` a frame
    std::size_t count = 0;                           // frames
    std::size_t room = 0;
    int sets = 0;                     // 1 or 4, from the first frame
    std::uint64_t identical[4] = {};  // frames with a sum of 0, per plane and all
    std::uint64_t least_frame[4] = {};
    std::uint64_t most_frame[4] = {};
    double least[4] = {};
    double most[4] = {};
    bool lost = false;  // a frame found no memory: the figures are not whole
};

// Keeps one frame's values; index is the distorted input's frame. False,
// and lost set, where memory cannot be had.
bool log_frame(value_log& log, std::uint64_t index, const frame_value& value,
               const compared_planes& planes);

inline constexpr int percentile_count = 5;
inline constexpr double percentiles[percentile_count] = {1, 5, 50, 95, 99};

struct value_statistics {
    std::uint64_t least_frame;  // where the least value first lies
    std::uint64_t most_frame;
    std::uint64_t identical_frames;
    double deviation;      // of the population; nan where a value is infinite
    double harmonic_mean;  // N / sum(1 / (x + 1)) - 1, as libvmaf pools
    double percentile[percentile_count];
};

// Plane 0 to 2, or 3 for all samples pooled; false where no memory for
// sorting can be had. Percentiles interpolate as numpy's default does
// (linearly between the two values about rank (N - 1) q / 100), except
// that between a finite value and infinity they give infinity.
bool log_statistics(const value_log& log, int plane, value_statistics& statistics);
