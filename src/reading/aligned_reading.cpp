// SPDX-License-Identifier: BSD-2-Clause
#include "reading/aligned_reading.h"

#include <algorithm>
#include <span>

#include "frames/frame_window.h"
#include "platform/bus_error_guard.h"
#include "platform/descriptors.h"
#include "platform/mapped_reading.h"
#include "platform/stream_reading.h"
#include "reading/split_sums.h"

namespace {

enum class frame_read { whole, ended, failed, stopped, no_memory };

// A raw file's frames that lay in it when the run began, seen through a
// window that moves along behind the oldest frame held: nothing is copied.
struct mapped_side {
    bool on = false;
    bool reading = false;  // past those frames: read by position from here on
    std::int64_t frames = 0;
    map_window window;
};

struct aligned_run {
    reading_plan* plan;
    stream_source* sources;
    const frame_report* report;
    run_statistics* statistics;
    frame_aligner aligner;
    map_region region;
    mapped_side mapped[2];
    std::int64_t read_frames = 0;  // of one stream whose frames alternate
    measure_status outcome = measure_status::ok;
};

// Reads one whole frame into room; a stream is waited on for a while at a
// time, so that a caller's stop is seen while it stalls.
frame_read read_frame(const reading_plan& plan, stream_source& s, std::span<std::uint8_t> room)
{
    std::size_t have = 0;
    while (have < room.size()) {
        if (stop_asked(plan)) {
            return frame_read::stopped;
        }
        bool ready = true;
        if (s.position < 0 && !has_pending_bytes(s)) {
            bool woken = false;
            if (!wait_for_streams({&s.fd, 1}, -1, {&ready, 1}, woken, stream_wait_ms(plan))) {
                return frame_read::failed;
            }
        }
        std::size_t got = 0;
        const stream_read outcome = read_source(s, room.subspan(have), got, ready);
        have += got;
        if (outcome == stream_read::failed) {
            return frame_read::failed;
        }
        if (outcome == stream_read::ended && have < room.size()) {
            return frame_read::ended;
        }
    }
    return frame_read::whole;
}

// The next frame of a mapped side, taken where it lies; the window moves
// on to start at the oldest frame held where the frame lies past it.
frame_read take_mapped(aligned_run& run, int side)
{
    const input_plan& input = run.plan->inputs[side];
    mapped_side& mapped = run.mapped[side];
    const auto bytes = static_cast<std::int64_t>(run.aligner.frame_bytes);
    const std::int64_t offset = input.start + run.aligner.taken[side] * bytes;
    if (!window_holds(mapped.window, offset, offset + bytes)) {
        const map_window before = mapped.window;
        const std::int64_t first = input.start + first_held(run.aligner, side) * bytes;
        if (!map_file_window(input.fd, first, input.size, run.region, side, mapped.window) ||
            !window_holds(mapped.window, offset, offset + bytes)) {
            return frame_read::no_memory;
        }
        if (before.length > 0) {
            move_held_frames(
                run.aligner, side,
                (mapped.window.bytes - before.bytes) - (mapped.window.offset - before.offset));
        }
    }
    return take_frame_at(run.aligner, side, window_bytes_at(mapped.window, offset))
               ? frame_read::whole
               : frame_read::no_memory;
}

frame_read take_next(aligned_run& run, int side)
{
    mapped_side& mapped = run.mapped[side];
    if (mapped.on && run.aligner.taken[side] < mapped.frames) {
        return stop_asked(*run.plan) ? frame_read::stopped : take_mapped(run, side);
    }
    stream_source& source = run.sources[run.plan->one_stream ? 0 : side];
    if (mapped.on && !mapped.reading) {
        // A file that grew since: its later frames are read.
        mapped.reading = true;
        source.position =
            run.plan->inputs[side].start +
            run.aligner.taken[side] * static_cast<std::int64_t>(run.aligner.frame_bytes);
    }
    std::uint8_t* const room = frame_room(run.aligner, side);
    if (room == nullptr) {
        return frame_read::no_memory;
    }
    const frame_read outcome = read_frame(*run.plan, source, {room, run.aligner.frame_bytes});
    if (outcome == frame_read::whole) {
        take_frame(run.aligner, side);
    }
    return outcome;
}

void pair_all(void* argument)
{
    aligned_run& run = *static_cast<aligned_run*>(argument);
    const measured_frames& frames = run.plan->frames;
    aligned_pair pair{};
    for (;;) {
        const pairing_step step = next_pair(run.aligner, pair);
        if (step == pairing_step::done) {
            return;
        }
        if (step == pairing_step::pair) {
            const frame_value value = frame_values(pair.sse, frames.planes, frames.rule);
            add_frame(*run.statistics, value, frames.planes);
            if (run.report != nullptr) {
                run.report->on_frame(run.report->user, pair.distorted, pair.source, value);
            }
            continue;
        }
        int side = step == pairing_step::needs_source ? 0 : 1;
        if (run.plan->one_stream) {
            side = static_cast<int>(run.read_frames++ % 2);
        }
        switch (take_next(run, side)) {
        case frame_read::whole:
            break;
        case frame_read::ended:
            // One stream's end is both inputs'.
            end_input(run.aligner, side);
            if (run.plan->one_stream) {
                end_input(run.aligner, 1 - side);
            }
            break;
        case frame_read::failed:
            run.outcome = side == 0 ? measure_status::source_read_error
                                    : measure_status::distorted_read_error;
            return;
        case frame_read::stopped:
            run.outcome = measure_status::stopped;
            return;
        case frame_read::no_memory:
            run.outcome = measure_status::out_of_memory;
            return;
        }
    }
}

// Every input read in order from its first frame: a raw file through a
// window where maps may be used, else by position, a framed file as a
// stream, so that its ends are counted by reading on.
bool read_in_order(aligned_run& run, bool maps)
{
    reading_plan& plan = *run.plan;
    for (int side = 0; side < (plan.one_stream ? 1 : 2); ++side) {
        input_plan& input = plan.inputs[side];
        if (input.kind != input_kind::positioned) {
            continue;
        }
        if (input.frame_lead > 0) {
            input.kind = input_kind::stream;
            input.frame_lead = 0;
            input.frame_stride = input.frame_bytes;
            input.source = &run.sources[side];
        }
        run.mapped[side].on = maps && input.kind == input_kind::positioned;
        run.mapped[side].frames = std::max<std::int64_t>(0, input.size - input.start) /
                                  static_cast<std::int64_t>(run.aligner.frame_bytes);
        if (!restart_stream_source(run.sources[side], input.start)) {
            return false;
        }
    }
    return true;
}

// Room for each side's window to hold every frame the pairing may hold,
// and a frame more.
bool reserve_windows(aligned_run& run)
{
    const auto most_held = static_cast<std::size_t>(2 * run.aligner.plan.window + 4);
    const std::size_t least = (most_held + 1) * run.aligner.frame_bytes + (std::size_t{4} << 20);
    return reserve_map_region(std::max(least, std::size_t{256} << 20), least, run.region);
}

}  // namespace

measure_status compare_aligned(reading_plan& plan, stream_source (&sources)[2], int workers,
                               const frame_report* report, run_statistics& statistics,
                               alignment_record& record)
{
    const measured_frames& frames = plan.frames;
    compared_planes luma = format_planes(frames.header_format, false);
    keep_window(luma, frames.header_format, frames.window);
    aligned_run run{&plan, sources, report, &statistics, {}, {}, {}};
    start_aligner(run.aligner, frames.pairing, frames.planes, luma,
                  static_cast<std::size_t>(frames.raw_frame_bytes));
    split_sums sums;
    const bool files = !plan.one_stream && (plan.inputs[0].kind == input_kind::positioned ||
                                            plan.inputs[1].kind == input_kind::positioned);
    const bool maps = files && plan.access != file_access::positioned_reads &&
                      reserve_windows(run) && hold_bus_error_handler();
    const guarded_range region{run.region.base, run.region.reserved + run.region.reserved_length};
    sums.maps =
        maps ? std::span<const guarded_range>(&region, 1) : std::span<const guarded_range>();
    // Two processors sum each pair in halves, as two workers would.
    if (plan.processors > 1 && workers != 1 && start_split_sums(sums)) {
        run.aligner.summer = {add_split_sums, &sums};
    }
    if (!read_in_order(run, maps)) {
        run.outcome = measure_status::out_of_memory;
    } else if (!maps) {
        pair_all(&run);
    } else if (!run_guarded({&region, 1}, pair_all, &run)) {
        // A file cut under the run faults where it no longer reaches.
        const bool source_cut = file_size_now(plan.inputs[0].fd) < plan.inputs[0].size;
        run.outcome =
            source_cut ? measure_status::source_read_error : measure_status::distorted_read_error;
    }
    // The helper may still sum in the maps where the run was cut.
    end_split_sums(sums);
    if (maps) {
        let_go_of_bus_error_handler();
    }
    if (run.region.reserved != nullptr) {
        free_map_region(run.region);
    }
    record = run.aligner.record;
    return run.outcome;
}
