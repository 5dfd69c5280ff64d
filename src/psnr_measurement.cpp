// SPDX-License-Identifier: BSD-2-Clause
#include "psnr_measurement.h"

#include "input_layouts.h"
#include "unit_workers.h"

namespace {

// Each failing layout outcome maps to the measure_status of the same name, and ok breaks out of
// the switch so the single return after it covers success.
measure_status status_of(layout_outcome outcome)
{
    switch (outcome) {
    case layout_outcome::out_of_memory:
        return measure_status::out_of_memory;
    case layout_outcome::source_read_error:
        return measure_status::source_read_error;
    case layout_outcome::distorted_read_error:
        return measure_status::distorted_read_error;
    case layout_outcome::invalid_width_or_height:
        return measure_status::invalid_width_or_height;
    case layout_outcome::invalid_format:
        return measure_status::invalid_format;
    case layout_outcome::ok:
        break;
    }
    return measure_status::ok;
}

// A positive count overrides the plan's workers; zero or a negative count keeps whatever
// make_reading_plan set.
run_tally run_with_workers(reading_plan& plan, int workers)
{
    if (workers > 0) {
        plan.workers = workers;
    }
    return compare_units(plan);
}

}  // namespace

// The layouts are read first, and a failure there returns before any frame pair is compared. The
// frames are compared once, and then again as streams only where the first pass reached an
// irregular Y4M file.
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr, int workers)
{
    reading_plan plan = make_reading_plan(source_fd, distorted_fd, geometry, access);
    stream_source sources[2];
    const measure_status layouts = status_of(read_input_layouts(plan, sources));
    if (layouts != measure_status::ok) {
        return layouts;
    }
    run_tally tally = run_with_workers(plan, workers);
    // Frames past a frame line with parameters lie elsewhere than by
    // position; only reading the file in order finds them.
    if (!tally.out_of_memory && tally.end == frames_end::irregular_file) {
        // The second pass replaces the tally, so pairs counted in the first pass are not added
        // twice. A failure to set up the streams is reported as out_of_memory.
        if (!read_y4m_files_as_streams(plan, sources)) {
            return measure_status::out_of_memory;
        }
        tally = run_with_workers(plan, workers);
    }
    // This is checked before tally.end, so running out of memory wins over a read error met in the
    // same pass.
    if (tally.out_of_memory) {
        return measure_status::out_of_memory;
    }
    // An input that ends, or an irregular end still left after the second pass, counts as success
    // with whatever pairs were compared.
    switch (tally.end) {
    case frames_end::source_failed:
        return measure_status::source_read_error;
    case frames_end::distorted_failed:
        return measure_status::distorted_read_error;
    case frames_end::none:
    case frames_end::input_ended:
    case frames_end::irregular_file:
        break;
    }
    // For example, psnr_sum 120.0 over 3 frames gives 40.0. Zero frames gives 0.0 instead of
    // dividing by zero, and average_psnr is written only on this path.
    average_psnr =
        tally.frame_count > 0 ? tally.psnr_sum / static_cast<double>(tally.frame_count) : 0.0;
    return measure_status::ok;
}
