// SPDX-License-Identifier: BSD-2-Clause
#include "psnr_measurement.h"

#include "unit_workers.h"

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr)
{
    return measure_with_plan(make_reading_plan(source_fd, distorted_fd, geometry, access),
                             average_psnr);
}

measure_status measure_with_plan(const reading_plan& plan, double& average_psnr)
{
    const run_tally tally = compare_units(plan);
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
