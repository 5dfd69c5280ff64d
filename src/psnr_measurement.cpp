// SPDX-License-Identifier: BSD-2-Clause
#include "psnr_measurement.h"

#include "file_workers.h"
#include "frame_comparer.h"
#include "stream_workers.h"

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 double& average_psnr)
{
    return measure_with_plan(make_reading_plan(source_fd, distorted_fd, geometry), average_psnr);
}

measure_status measure_with_plan(const reading_plan& plan, double& average_psnr)
{
    advise_first_frames(plan);
    const bool any_stream =
        plan.inputs[0].kind == input_kind::stream || plan.inputs[1].kind == input_kind::stream;
    const run_tally tally =
        any_stream ? compare_with_streams(plan) : compare_positioned_inputs(plan);
    if (tally.out_of_memory) {
        return measure_status::out_of_memory;
    }
    switch (tally.end) {
    case frames_end::source_failed:
        return measure_status::source_read_error;
    case frames_end::distorted_failed:
        return measure_status::distorted_read_error;
    case frames_end::none:
    case frames_end::input_ended:
        break;
    }
    average_psnr =
        tally.frame_count > 0 ? tally.psnr_sum / static_cast<double>(tally.frame_count) : 0.0;
    return measure_status::ok;
}
