// SPDX-License-Identifier: BSD-2-Clause
#include "frame_comparer.h"

#include <algorithm>

#include "frame_psnr.h"
#include "positioned_reading.h"

namespace {

// Compared bytes asked for ahead of reading them, so that a cold run keeps
// the disk busy.
constexpr std::int64_t advice_bytes = std::int64_t{8} << 20;

struct side_bytes {
    range_read state;
    const std::uint8_t* data;
};

bool is_stream(const frame_comparer& c, int side)
{
    return c.plan->inputs[side].kind == input_kind::stream;
}

std::int64_t frames_ahead(const reading_plan& plan)
{
    const auto unit = static_cast<std::int64_t>(
        plan.batch_frames > 1 ? plan.geometry.frame_size : compared_bytes(plan.geometry));
    return std::max<std::int64_t>(2, advice_bytes / std::max<std::int64_t>(unit, 1));
}

// Asks for frames [first, first + count) of every positioned input: their
// compared range one by one, or whole when frames are read whole.
void advise_frames(const reading_plan& plan, std::int64_t first, std::int64_t count)
{
    const std::int64_t frame_size = plan.geometry.frame_size;
    for (const input_plan& input : plan.inputs) {
        if (input.kind != input_kind::positioned) {
            continue;
        }
        const std::int64_t end = std::min(first + count, input.whole_frames);
        if (plan.batch_frames > 1 && first < end) {
            advise_range_needed_soon(input.fd, input.start + first * frame_size,
                                     (end - first) * frame_size);
            continue;
        }
        for (std::int64_t frame = first; frame < end; ++frame) {
            advise_range_needed_soon(input.fd, input.start + frame * frame_size,
                                     static_cast<std::int64_t>(compared_bytes(plan.geometry)));
        }
    }
}

// Bytes [offset, offset + length) of a frame of one side; with no need for
// the bytes themselves, only whether the input holds them.
side_bytes frame_bytes_of(frame_comparer& c, int side, std::int64_t frame, std::size_t offset,
                          std::size_t length, bool need_bytes)
{
    const reading_plan& plan = *c.plan;
    const input_plan& input = plan.inputs[side];
    if (!is_stream(c, side)) {
        if (frame >= input.whole_frames) {
            return {range_read::short_read, nullptr};
        }
        if (!need_bytes) {
            return {range_read::whole, nullptr};
        }
        std::size_t got = 0;
        const range_read state = read_range(
            input.fd,
            input.start + frame * plan.geometry.frame_size + static_cast<std::int64_t>(offset),
            c.pieces[side], length, got);
        if (state != range_read::whole && c.hooks.positioned_end != nullptr) {
            c.hooks.positioned_end(c.hooks.run, side, frame);
        }
        return {state, c.pieces[side]};
    }
    const std::int64_t from = stream_offset(plan, side, frame, static_cast<std::int64_t>(offset));
    const std::int64_t end = from + static_cast<std::int64_t>(length);
    const stream_view view = c.hooks.look(c.hooks.run, side, frame, end, true);
    if (view.filled >= end) {
        return {range_read::whole, ring_bytes_at(*c.rings[side], from)};
    }
    return {view.failed ? range_read::failed : range_read::short_read, nullptr};
}

// Stream bytes before frame `frame`, byte `offset`, are done with. One
// stream holds the distorted frame after the source frame, so only the
// source's place can be given back.
void release_before(frame_comparer& c, std::int64_t frame, std::int64_t offset)
{
    for (int side = 0; side < (c.plan->one_stream ? 1 : 2); ++side) {
        if (is_stream(c, side)) {
            c.hooks.release(c.hooks.run, side, stream_offset(*c.plan, side, frame, offset));
        }
    }
}

frames_end end_of(int side, range_read state)
{
    if (state != range_read::failed) {
        return frames_end::input_ended;
    }
    return side == 0 ? frames_end::source_failed : frames_end::distorted_failed;
}

frames_end compare_one_frame(frame_comparer& c, std::int64_t frame, double& value)
{
    const frame_geometry& geometry = c.plan->geometry;
    const std::size_t compared = compared_bytes(geometry);
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    if (c.plan->batch_frames == 1) {
        advise_frames(*c.plan, frame + frames_ahead(*c.plan), 1);
    }
    std::uint64_t sse = 0;
    range_read distorted = range_read::whole;
    for (std::size_t at = 0; at < compared; at += c.plan->piece_bytes) {
        const std::size_t length = std::min(c.plan->piece_bytes, compared - at);
        const side_bytes source = frame_bytes_of(c, 0, frame, at, length, true);
        if (source.state != range_read::whole) {
            return end_of(0, source.state);
        }
        // Past a distorted failure the source frame is still read to its
        // end: it comes first in the reading order.
        if (distorted == range_read::whole) {
            const side_bytes other = frame_bytes_of(c, 1, frame, at, length, true);
            distorted = other.state;
            if (distorted == range_read::whole) {
                sse += range_sse(source.data, other.data, length, geometry);
            }
        }
        release_before(c, frame, static_cast<std::int64_t>(at + length));
    }
    const range_read source_rest =
        frame_bytes_of(c, 0, frame, compared, frame_bytes - compared, false).state;
    if (source_rest != range_read::whole) {
        return end_of(0, source_rest);
    }
    if (distorted == range_read::whole) {
        distorted = frame_bytes_of(c, 1, frame, compared, frame_bytes - compared, false).state;
    }
    if (distorted != range_read::whole) {
        return end_of(1, distorted);
    }
    value = frame_psnr(sse, geometry.luma_size);
    release_before(c, frame + 1, 0);
    return frames_end::none;
}

// Frames from `first` on that both inputs hold whole without waiting, up to
// `most`; 0 when the next frame has to be waited for or is not whole.
std::int64_t compare_whole_frames(frame_comparer& c, std::int64_t first, std::int64_t most,
                                  double* values)
{
    const reading_plan& plan = *c.plan;
    const std::int64_t frame_size = plan.geometry.frame_size;
    std::int64_t count = std::min(most, plan.batch_frames);
    const std::uint8_t* data[2] = {};
    std::int64_t stride[2] = {frame_size, frame_size};
    for (int side = 0; side < 2 && count > 0; ++side) {
        if (is_stream(c, side)) {
            const stream_ring& ring = *c.rings[side];
            const std::int64_t from = stream_offset(plan, side, first, 0);
            const stream_view view = c.hooks.look(c.hooks.run, side, first, from, false);
            stride[side] = plan.one_stream ? 2 * frame_size : frame_size;
            // The distorted frame of the last pair must be held too.
            const std::int64_t tail = plan.one_stream ? frame_size * (1 - side) : 0;
            const auto to_ring_end = static_cast<std::int64_t>(
                ring.capacity - static_cast<std::size_t>(from) % ring.capacity);
            count = std::min({count, (view.filled - from + tail) / stride[side],
                              (to_ring_end + tail) / stride[side]});
            data[side] = ring_bytes_at(ring, from);
        }
    }
    for (int side = 0; side < 2 && count > 0; ++side) {
        if (!is_stream(c, side)) {
            const input_plan& input = plan.inputs[side];
            count = std::min(count, input.whole_frames - first);
            std::size_t got = 0;
            if (count > 0) {
                // A read that comes up short still holds the frames before;
                // the frame where it stopped is read again on its own.
                (void)read_range(input.fd, input.start + first * frame_size, c.pieces[side],
                                 static_cast<std::size_t>(count * frame_size), got);
            }
            count = std::min(count, static_cast<std::int64_t>(got) / frame_size);
            data[side] = c.pieces[side];
        }
    }
    if (count <= 0) {
        return 0;
    }
    advise_frames(plan, first + frames_ahead(plan), count);
    const auto frame_bytes = static_cast<std::size_t>(frame_size);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t* source = data[0] + i * stride[0];
        const std::uint8_t* distorted = data[1] + i * stride[1];
        values[i] =
            frame_psnr(frame_sse({source, frame_bytes}, {distorted, frame_bytes}, plan.geometry),
                       plan.geometry.luma_size);
    }
    release_before(c, first + count, 0);
    return count;
}

}  // namespace

compared_frames compare_frames(frame_comparer& comparer, std::int64_t first, std::int64_t most,
                               double* values)
{
    std::int64_t count = 0;
    while (count < most) {
        if (comparer.plan->batch_frames > 1) {
            const std::int64_t taken =
                compare_whole_frames(comparer, first + count, most - count, values + count);
            count += taken;
            if (taken > 0) {
                continue;
            }
        }
        const frames_end end = compare_one_frame(comparer, first + count, values[count]);
        if (end != frames_end::none) {
            return {count, end};
        }
        ++count;
    }
    return {count, frames_end::none};
}

void advise_first_frames(const reading_plan& plan)
{
    for (const input_plan& input : plan.inputs) {
        if (input.kind == input_kind::positioned) {
            advise_reading_by_position(input.fd);
        }
    }
    advise_frames(plan, 0, frames_ahead(plan));
}
