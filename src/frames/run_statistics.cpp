// SPDX-License-Identifier: BSD-2-Clause
#include "frames/run_statistics.h"

#include <algorithm>

namespace {

// The first frame sets least and most outright, since their starting 0.0 would otherwise win the
// min or max.
void add_value(plane_statistics& plane, double psnr, std::uint64_t sse, bool first)
{
    plane.psnr_sum += psnr;
    plane.least = first ? psnr : std::min(plane.least, psnr);
    plane.most = first ? psnr : std::max(plane.most, psnr);
    plane.sse += sse;
}

double mean_of(const run_statistics& run, const plane_statistics& plane)
{
    return run.frames > 0 ? plane.psnr_sum / static_cast<double>(run.frames) : 0.0;
}

}  // namespace

void add_frame(run_statistics& run, const frame_value& value, const compared_planes& planes)
{
    // Taken before the count rises at the end, so only the run's first frame starts the extremes.
    const bool first = run.frames == 0;
    std::uint64_t all = 0;
    for (int p = 0; p < planes.count; ++p) {
        add_value(run.planes[p], value.psnr[p], value.sse[p], first);
        all += value.sse[p];
    }
    add_value(run.all, value.all, all, first);
    run.tool_sum += value.tool;
    ++run.frames;
}

plane_summary summarize(const run_statistics& run, int plane, const compared_planes& planes,
                        const psnr_rule& rule)
{
    // For plane 3, the loop below counts every measured plane's samples; for planes 0 to 2 it
    // counts only that plane's own.
    const plane_statistics& stats = plane < 3 ? run.planes[plane] : run.all;
    std::uint64_t samples = 0;
    for (int p = 0; p < planes.count; ++p) {
        samples += plane < 3 && p != plane ? 0 : planes.planes[p].samples;
    }
    // Every frame has the same sample count, so the pooled error is the summed sse over samples
    // times frames, passed through the rule.
    const double global =
        run.frames > 0
            ? plane_psnr(static_cast<double>(stats.sse),
                         static_cast<double>(samples) * static_cast<double>(run.frames), rule)
            : 0.0;
    return {mean_of(run, stats), global, stats.least, stats.most};
}

double weighted_mean(const run_statistics& run, int luma_weight)
{
    // With luma_weight 4 and means of 40, 38 and 38, this gives (160 + 38 + 38) / 6 = 39.33.
    return (luma_weight * mean_of(run, run.planes[0]) + mean_of(run, run.planes[1]) +
            mean_of(run, run.planes[2])) /
           (luma_weight + 2);
}

double tool_mean(const run_statistics& run)
{
    return run.frames > 0 ? run.tool_sum / static_cast<double>(run.frames) : 0.0;
}
