// SPDX-License-Identifier: BSD-2-Clause
#include "reading/frame_comparer.h"

#include <algorithm>

#include "frames/frame_psnr.h"
#include "platform/bus_error_guard.h"

namespace {

void advise_ahead(frame_comparer& c, std::int64_t first, std::int64_t count)
{
    for (const side_access& side : c.sides) {
        advise_frames(side, first + frames_ahead(*c.plan), count);
    }
}

frames_end end_of(int side, piece_state state)
{
    switch (state) {
    case piece_state::failed:
        return side == 0 ? frames_end::source_failed : frames_end::distorted_failed;
    case piece_state::irregular:
        return frames_end::irregular_file;
    case piece_state::whole:
    case piece_state::ended:
        break;
    }
    return side == 0 ? frames_end::source_ended : frames_end::distorted_ended;
}

struct held_values {
    const held_frames* held;
    const side_access* sides;
    std::int64_t count;  // frames to compare; on return, those compared
    const measured_frames* frames;
    frame_value* values;
};

// Stops before a frame whose line is not bare: it is compared piece by
// piece, which tells what the line is.
void compute_values(void* argument)
{
    held_values& job = *static_cast<held_values*>(argument);
    const compared_planes& planes = job.frames->planes;
    // Only a framed file read by position has leads to check.
    const bool lines =
        job.sides[0].plan->inputs[0].frame_lead > 0 || job.sides[1].plan->inputs[1].frame_lead > 0;
    for (std::int64_t i = 0; i < job.count; ++i) {
        const std::uint8_t* source = job.held[0].data + i * job.held[0].stride;
        const std::uint8_t* distorted = job.held[1].data + i * job.held[1].stride;
        if (lines &&
            (!has_bare_line(job.sides[0], source) || !has_bare_line(job.sides[1], distorted))) {
            job.count = i;
            return;
        }
        std::uint64_t sse[3] = {0, 0, 0};
        add_plane_sse(sse, source, distorted, 0, planes.bytes, planes);
        job.values[i] = frame_values(sse, planes, job.frames->rule);
    }
}

// Frames from `first` on that both sides hold whole now, up to `most`; 0
// when the next frame has to be read piece by piece or waited for.
std::int64_t compare_held_frames(frame_comparer& c, std::int64_t first, std::int64_t most,
                                 frame_value* values)
{
    held_frames held[2] = {};
    std::int64_t count = most;
    for (int side = 0; side < 2 && count > 0; ++side) {
        held[side] = hold_whole_frames(c.sides[side], first, count);
        count = std::min(count, held[side].frames);
    }
    if (count <= 0) {
        return 0;
    }
    advise_ahead(c, first, count);
    held_values job{held, c.sides, count, &c.plan->frames, values};
    guarded_range maps[2];
    std::size_t mapped = 0;
    for (int side = 0; side < 2; ++side) {
        if (held[side].mapped) {
            const map_window& window = *c.sides[side].window;
            maps[mapped++] = {window.bytes, window.bytes + window.length};
        }
    }
    if (mapped == 0) {
        compute_values(&job);
    } else if (!run_guarded({maps, mapped}, compute_values, &job)) {
        // A mapped page could not be had: the file was cut or cannot be
        // read there. Reading by position tells which.
        for (int side = 0; side < 2; ++side) {
            if (held[side].mapped) {
                end_unit(c.sides[side]);
            }
        }
        return 0;
    }
    count = job.count;
    for (side_access& side : c.sides) {
        count = frames_still_whole(side, first, count);
    }
    return count;
}

frames_end compare_one_frame(frame_comparer& c, std::int64_t frame, frame_value& value)
{
    const compared_planes& planes = c.plan->frames.planes;
    const std::size_t compared = planes.bytes;
    std::size_t rest[2];
    for (int side = 0; side < 2; ++side) {
        rest[side] = static_cast<std::size_t>(c.plan->inputs[side].frame_bytes) - compared;
    }
    advise_ahead(c, frame, 1);
    // Reading in order reads a source file's frame after the distorted
    // stream's frame before it, and a distorted file's frame after the
    // source stream's frame; units cut ahead wait for those first. Held
    // frames need no wait: a stream's held frames bound their batch.
    if (c.sides[0].way != access_way::stream) {
        wait_for_frames_before(c.sides[1], frame);
    }
    if (c.sides[1].way != access_way::stream) {
        wait_for_frames_before(c.sides[0], frame + 1);
    }
    std::uint64_t sse[3] = {0, 0, 0};
    piece_state distorted = piece_state::whole;
    for (std::size_t at = 0; at < compared; at += c.plan->piece_bytes) {
        const std::size_t length = std::min(c.plan->piece_bytes, compared - at);
        const held_piece source = take_piece(c.sides[0], frame, at, length, true);
        if (source.state != piece_state::whole) {
            return end_of(0, source.state);
        }
        // Past a distorted failure the source frame is still read to its
        // end: it comes first in the reading order.
        if (distorted == piece_state::whole) {
            const held_piece other = take_piece(c.sides[1], frame, at, length, true);
            distorted = other.state;
            if (distorted == piece_state::whole) {
                add_plane_sse(sse, source.data, other.data, at, length, planes);
            }
        }
    }
    const piece_state source_rest = take_piece(c.sides[0], frame, compared, rest[0], false).state;
    if (source_rest != piece_state::whole) {
        return end_of(0, source_rest);
    }
    if (distorted == piece_state::whole) {
        distorted = take_piece(c.sides[1], frame, compared, rest[1], false).state;
    }
    if (distorted != piece_state::whole) {
        return end_of(1, distorted);
    }
    value = frame_values(sse, planes, c.plan->frames.rule);
    return frames_end::none;
}

}  // namespace

compared_frames compare_frames(frame_comparer& comparer, std::int64_t first, std::int64_t most,
                               frame_value* values)
{
    std::int64_t count = 0;
    while (count < most) {
        const std::int64_t taken =
            compare_held_frames(comparer, first + count, most - count, values + count);
        count += taken;
        if (taken > 0) {
            continue;
        }
        const frames_end end = compare_one_frame(comparer, first + count, values[count]);
        if (end != frames_end::none) {
            return {count, end};
        }
        ++count;
    }
    return {count, frames_end::none};
}
