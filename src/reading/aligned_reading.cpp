// SPDX-License-Identifier: BSD-2-Clause
#include "reading/aligned_reading.h"

#include <span>

#include "frames/frame_window.h"
#include "platform/stream_reading.h"

namespace {

enum class frame_read { whole, ended, failed, stopped };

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

// Every input read in order from its first frame: a raw file by position,
// a framed file as a stream, so that its ends are counted by reading on.
bool read_in_order(reading_plan& plan, stream_source (&sources)[2])
{
    for (int side = 0; side < (plan.one_stream ? 1 : 2); ++side) {
        input_plan& input = plan.inputs[side];
        if (input.kind != input_kind::positioned) {
            continue;
        }
        if (input.frame_lead > 0) {
            input.kind = input_kind::stream;
            input.frame_lead = 0;
            input.frame_stride = input.frame_bytes;
            input.source = &sources[side];
        }
        if (!restart_stream_source(sources[side], input.start)) {
            return false;
        }
    }
    return true;
}

}  // namespace

measure_status compare_aligned(reading_plan& plan, stream_source (&sources)[2],
                               const frame_report* report, run_statistics& statistics,
                               alignment_record& record)
{
    const measured_frames& frames = plan.frames;
    compared_planes luma = format_planes(frames.header_format, false);
    keep_window(luma, frames.header_format, frames.window);
    frame_aligner aligner;
    start_aligner(aligner, frames.pairing, frames.planes, luma,
                  static_cast<std::size_t>(frames.raw_frame_bytes));
    if (!read_in_order(plan, sources)) {
        return measure_status::out_of_memory;
    }
    std::int64_t read_frames = 0;  // of one stream whose frames alternate
    aligned_pair pair{};
    for (;;) {
        const pairing_step step = next_pair(aligner, pair);
        if (step == pairing_step::done) {
            break;
        }
        if (step == pairing_step::pair) {
            const frame_value value = frame_values(pair.sse, frames.planes, frames.rule);
            add_frame(statistics, value, frames.planes);
            if (report != nullptr) {
                report->on_frame(report->user, pair.distorted, pair.source, value);
            }
            continue;
        }
        int side = step == pairing_step::needs_source ? 0 : 1;
        if (plan.one_stream) {
            side = static_cast<int>(read_frames++ % 2);
        }
        std::uint8_t* const room = frame_room(aligner, side);
        if (room == nullptr) {
            return measure_status::out_of_memory;
        }
        stream_source& source = sources[plan.one_stream ? 0 : side];
        switch (read_frame(plan, source, {room, aligner.frame_bytes})) {
        case frame_read::whole:
            take_frame(aligner, side);
            break;
        case frame_read::ended:
            // One stream's end is both inputs'.
            end_input(aligner, side);
            if (plan.one_stream) {
                end_input(aligner, 1 - side);
            }
            break;
        case frame_read::failed:
            return side == 0 ? measure_status::source_read_error
                             : measure_status::distorted_read_error;
        case frame_read::stopped:
            return measure_status::stopped;
        }
    }
    record = aligner.record;
    return measure_status::ok;
}
