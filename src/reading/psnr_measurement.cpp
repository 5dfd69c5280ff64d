// SPDX-License-Identifier: BSD-2-Clause
#include "reading/psnr_measurement.h"

#include <algorithm>

#include "reading/aligned_reading.h"
#include "reading/input_layouts.h"
#include "reading/unit_workers.h"

namespace {

// Runs the comparison once, passing `before` on so that a second run after an irregular frame goes
// on from the first run's tally.
run_tally run_with_workers(reading_plan& plan, int workers, const run_tally& before,
                           const frame_report* report)
{
    // A count of 0 keeps the number size_reading_plan chose; any other count is capped at
    // most_workers.
    if (workers > 0) {
        plan.workers = std::min(workers, most_workers);
    }
    return compare_units(plan, before, report);
}

// The run's figures from its statistics, and, with count_ends, how many
// frames each input holds.
measure_status finish_result(const reading_plan& plan, stream_source (&sources)[2], bool count_ends,
                             std::int64_t first_frame, std::int64_t frames, measure_result& result)
{
    result.frame_count = result.statistics.frames;
    // Plane 0's mean under the plan's rule, which is the psnr tool's single figure.
    result.average_psnr =
        summarize(result.statistics, 0, plan.frames.planes, plan.frames.rule).mean;
    // Counting ends waits on streams, so a stop asked meanwhile ends the call as stopped even
    // though the figures above are already set.
    if (count_ends && !count_input_ends(plan, sources, first_frame, frames, result.ends)) {
        return measure_status::stopped;
    }
    return measure_status::ok;
}

}  // namespace

measured_frames tool_frames(const frame_geometry& geometry)
{
    // A format is known here, so read_input_layouts never reports format_unknown for these frames;
    // no window is kept.
    return {tool_planes(geometry),
            tool_rule,
            geometry.frame_size,
            header_format_of(geometry),
            false,
            false,
            {}};
}

measured_frames format_frames(const pixel_format* format, bool all_planes,
                              std::span<const psnr_rule, rule_depths> rules,
                              const frame_window& window)
{
    // With a null format, planes stay empty and raw_frame_bytes stays 0 until a header supplies
    // them; without one, read_input_layouts returns format_unknown.
    measured_frames frames{{}, rules[0], 0, {}, format == nullptr, all_planes, window};
    std::copy(rules.begin(), rules.end(), frames.depth_rules);
    if (format != nullptr) {
        // Rules are indexed from 8 bits: a 10-bit format takes rules[2].
        frames.rule = rules[static_cast<std::size_t>(format->bit_depth - 8)];
        frames.planes = format_planes(*format, all_planes);
        keep_window(frames.planes, *format, window);
        frames.raw_frame_bytes = static_cast<std::int64_t>(format_frame_bytes(*format));
        frames.header_format = *format;
    }
    return frames;
}

measure_status measure_sequences(int source_fd, int distorted_fd, const measured_frames& frames,
                                 file_access access, int workers, const frame_report* report,
                                 bool count_ends, measure_result& result, const std::int32_t* stop)
{
    reading_plan plan = make_reading_plan(source_fd, distorted_fd, frames, access, stop);
    // The sources must live until the end of this call, since a stream input's plan points into
    // them.
    stream_source sources[2];
    const measure_status layouts = read_input_layouts(plan, sources, result.headers);
    // Copied even on failure, so the caller sees the format a header gave.
    result.frames = plan.frames;
    // With no_frame_pair, the source file holds no whole frame beside a distorted stream: ok is
    // returned with empty statistics, and no stream is waited on.
    if (layouts != measure_status::ok || plan.no_frame_pair) {
        return layouts;
    }
    // Skips, a pair limit or a window take the aligned comparison; its ends are counted from frame
    // 0.
    if (!pairs_in_order(frames.pairing)) {
        const measure_status outcome =
            compare_aligned(plan, sources, workers, report, result.statistics, result.alignment);
        if (outcome != measure_status::ok) {
            return outcome;
        }
        return finish_result(plan, sources, count_ends, 0, 0, result);
    }
    // Sized only now, since a header may have changed frame sizes and strides.
    size_reading_plan(plan);
    run_tally tally = run_with_workers(plan, workers, {}, report);
    std::int64_t first_frame = 0;
    // Frames from a frame line with parameters on lie elsewhere than by
    // position; only reading the file in order from there finds them. The
    // frames before it are done: read again, a file changed meanwhile would
    // give other values than those reported.
    if (!tally.out_of_memory && tally.end == frames_end::irregular_file) {
        // Each input's start moves past the frames already compared, so only the remaining frames
        // are read in order.
        if (!read_framed_files_as_streams(plan, sources, tally.statistics.frames)) {
            return measure_status::out_of_memory;
        }
        size_reading_plan(plan);
        first_frame = tally.statistics.frames;
        tally = run_with_workers(plan, workers, tally, report);
    }
    if (tally.out_of_memory) {
        return measure_status::out_of_memory;
    }
    // An input running out of whole frames is a normal end.
    switch (tally.end) {
    case frames_end::stopped:
        return measure_status::stopped;
    case frames_end::source_failed:
        return measure_status::source_read_error;
    case frames_end::distorted_failed:
        return measure_status::distorted_read_error;
    case frames_end::none:
    case frames_end::source_ended:
    case frames_end::distorted_ended:
    case frames_end::irregular_file:
        break;
    }
    result.statistics = tally.statistics;
    // Ends count from where the second run began: 100 frames before an irregular one and 50 after
    // give first_frame 100 and frames 50.
    return finish_result(plan, sources, count_ends, first_frame,
                         tally.statistics.frames - first_frame, result);
}

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, int workers, const frame_report* report,
                                 measure_result& result, const std::int32_t* stop)
{
    return measure_sequences(source_fd, distorted_fd, tool_frames(geometry), access, workers,
                             report, false, result, stop);
}

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr, int workers)
{
    measure_result result;
    const measure_status status =
        measure_sequences(source_fd, distorted_fd, geometry, access, workers, nullptr, result);
    if (status == measure_status::ok) {
        // average_psnr is left as it was whenever the run fails.
        average_psnr = result.average_psnr;
    }
    return status;
}
