// SPDX-License-Identifier: BSD-2-Clause
#include "reading/input_access.h"

#include <algorithm>

#include "platform/descriptors.h"
#include "platform/positioned_reading.h"

namespace {

constexpr std::int64_t advice_bytes = std::int64_t{8} << 20;

const input_plan& input_of(const side_access& a)
{
    return a.plan->inputs[a.side];
}

// File offset of byte `offset` of a frame, past its lead.
std::int64_t file_offset(const side_access& a, std::int64_t frame, std::int64_t offset)
{
    const input_plan& input = input_of(a);
    // Frames lie frame_stride apart from start, each after frame_lead bytes, and -lead gives the
    // lead's first byte. With start 100, stride 1010 and lead 10, byte 0 of frame 2 lies at 100 +
    // 2020 + 10 = 2130.
    return input.start + frame * input.frame_stride + input.frame_lead + offset;
}

std::int64_t whole_frames_in(const side_access& a, std::int64_t size)
{
    const input_plan& input = input_of(a);
    // A size below start, or -1, gives 0. With size 5000, start 100 and stride 1010, 4900 / 1010
    // gives 4 whole frames.
    return std::max<std::int64_t>(0, size - input.start) / input.frame_stride;
}

// The file's size now; -1 when it cannot be told.
std::int64_t size_now(const side_access& a)
{
    return file_size_now(a.fd);
}

// Frames the file holds whole now, counted from the first frame of the run.
std::int64_t whole_frames_now(const side_access& a)
{
    return whole_frames_in(a, size_now(a));
}

held_frames read_whole_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    const std::int64_t stride = input_of(a).frame_stride;
    const std::int64_t lead = input_of(a).frame_lead;
    const std::int64_t count = std::min(most, a.plan->batch_frames);
    // A batch of 1 means frames are read piece by piece, so none are held and the caller turns to
    // take_piece.
    if (a.plan->batch_frames == 1) {
        return {0, nullptr, stride, false};
    }
    std::size_t got = 0;
    // A read that comes up short still holds the frames before; the frame
    // where it stopped is asked for again piece by piece.
    (void)read_range(a.fd, file_offset(a, first, -lead), a.piece,
                     static_cast<std::size_t>(count * stride), got);
    return {static_cast<std::int64_t>(got) / stride, a.piece + lead, stride, false};
}

held_frames ring_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    shared_streams& s = *a.streams;
    const int ring = ring_of(s, a.side);
    std::int64_t frames = 0;
    {
        const turn_hold hold(s.turn->lock);
        // The held count is taken under the turn lock, and the ring's bytes are viewed after it is
        // released.
        frames = frames_held_locked(s, a.side, first, most);
    }
    const std::int64_t frame_bytes = input_of(a).frame_bytes;
    return {frames, ring_bytes_at(s.rings[ring], stream_offset(*a.plan, a.side, first, 0)),
            a.plan->one_stream ? 2 * frame_bytes : frame_bytes, false};
}

}  // namespace

bool has_bare_line(const side_access& a, const std::uint8_t* data)
{
    const input_plan& input = input_of(a);
    const auto lead = static_cast<std::size_t>(input.frame_lead);
    std::size_t length = 0;
    // The lead is the lead bytes just before data. Without a lead this is true, and otherwise
    // read_lead must find the lead bare.
    return lead == 0 || input.framing->read_lead({reinterpret_cast<const char*>(data) - lead, lead},
                                                 length) == lead_check::bare;
}

bool begin_unit(side_access& a, std::int64_t first, std::int64_t count)
{
    // The unit's range starts empty, so frames outside it are read by position.
    a.window_first = a.window_end = first;
    if (a.way != access_way::maps) {
        return true;
    }
    // The size seen after the worker's last unit serves unless the unit
    // reaches past it: a file cut since then faults in the map, and frames
    // it gained are read by position.
    std::int64_t& size = *a.file_size;
    // The size is looked at again only when the last one seen holds too few frames for the unit.
    if (whole_frames_in(a, size) < first + count) {
        size = size_now(a);
    }
    const std::int64_t end = std::min(first + count, whole_frames_in(a, size));
    // A size of -1 means the file's size cannot be told, and no map is made.
    if (size < 0) {
        return false;
    }
    // If no frame of the unit is whole in the file, the range stays empty.
    if (end <= first) {
        return true;
    }
    const auto compared = static_cast<std::int64_t>(a.plan->frames.planes.bytes);
    const std::int64_t lead = input_of(a).frame_lead;
    const std::int64_t from = file_offset(a, first, -lead);
    // The window is kept if it spans the first frame's lead through its compared bytes. Otherwise
    // a window is mapped from that lead, bounded by the file's size.
    if (!window_holds(*a.window, from, file_offset(a, first, compared)) &&
        !map_file_window(a.fd, from, size, *a.region, a.side, *a.window)) {
        return false;
    }
    // The frames whose compared bytes end within the window.
    const std::int64_t window_to = a.window->offset + static_cast<std::int64_t>(a.window->length);
    const std::int64_t fitting =
        (window_to - file_offset(a, 0, compared)) / input_of(a).frame_stride + 1;
    // Clamping at first gives an empty range, never a reversed one.
    a.window_end = std::max(first, std::min(end, fitting));
    return true;
}

void end_unit(side_access& a)
{
    a.window_first = a.window_end = 0;
}

held_frames hold_whole_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    if (a.way == access_way::stream) {
        return ring_frames(a, first, most);
    }
    if (a.way == access_way::maps && first >= a.window_first && first < a.window_end) {
        // Only frames inside the unit's range come from the map. They are marked mapped, so the
        // caller guards against faults.
        return {std::min(most, a.window_end - first),
                window_bytes_at(*a.window, file_offset(a, first, 0)), input_of(a).frame_stride,
                true};
    }
    return read_whole_frames(a, first, most);
}

held_piece take_piece(side_access& a, std::int64_t frame, std::size_t offset, std::size_t length,
                      bool need_bytes)
{
    if (length == 0) {
        // An empty piece, such as a frame with no bytes past the compared ones, is whole without
        // data.
        return {piece_state::whole, nullptr};
    }
    if (a.way == access_way::stream) {
        shared_streams& s = *a.streams;
        const int ring = ring_of(s, a.side);
        const std::int64_t from =
            stream_offset(*a.plan, a.side, frame, static_cast<std::int64_t>(offset));
        const std::int64_t end = from + static_cast<std::int64_t>(length);
        const ring_state state = wait_for_ring(s, ring, end, true);
        // If fewer than end bytes arrived, the stream ended or failed there, and state.failed
        // tells which.
        if (state.filled >= end) {
            return {piece_state::whole, ring_bytes_at(s.rings[ring], from)};
        }
        return {state.failed ? piece_state::failed : piece_state::ended, nullptr};
    }
    if (!need_bytes) {
        // Without need_bytes, the file's size alone decides and nothing is read.
        return {frame < whole_frames_now(a) ? piece_state::whole : piece_state::ended, nullptr};
    }
    // A frame's first piece brings its lead along.
    const std::int64_t lead = offset == 0 ? input_of(a).frame_lead : 0;
    std::size_t got = 0;
    switch (read_range(a.fd, file_offset(a, frame, static_cast<std::int64_t>(offset) - lead),
                       a.piece, length + static_cast<std::size_t>(lead), got)) {
    case range_read::whole:
        // A lead other than the bare one means the frames no longer lie at fixed strides.
        if (lead > 0 && !has_bare_line(a, a.piece + lead)) {
            return {piece_state::irregular, nullptr};
        }
        return {piece_state::whole, a.piece + lead};
    case range_read::short_read:
        return {piece_state::ended, nullptr};
    case range_read::failed:
        break;
    }
    return {piece_state::failed, nullptr};
}

void wait_for_frames_before(side_access& a, std::int64_t frame)
{
    if (a.way == access_way::stream && frame > 0) {
        (void)wait_for_ring(*a.streams, ring_of(*a.streams, a.side),
                            stream_offset(*a.plan, a.side, frame - 1, input_of(a).frame_bytes),
                            true);
    }
}

std::int64_t frames_still_whole(side_access& a, std::int64_t first, std::int64_t count)
{
    // Only map units past first have a range to recheck; any other count is returned unchanged.
    if (a.way != access_way::maps || first >= a.window_end) {
        return count;
    }
    *a.file_size = size_now(a);
    // The range shrinks to the frames the file holds whole now, but not below first.
    a.window_end = std::min(a.window_end, std::max(first, whole_frames_in(a, *a.file_size)));
    return std::min(count, a.window_end - first);
}

void advise_frames(const side_access& a, std::int64_t first, std::int64_t count)
{
    if (a.way == access_way::stream || !a.plan->compared_only) {
        return;
    }
    const auto compared = static_cast<std::int64_t>(a.plan->frames.planes.bytes);
    const std::int64_t end = std::min(first + count, a.plan->inputs[a.side].whole_frames);
    // Asking for cached pages costs a walk over them all. Where the last
    // compared page asked for is cached, the file is taken to be cached.
    const int fd = a.fd;
    // If the last compared byte of the span is cached, the whole span is taken to be cached and
    // nothing is asked.
    if (first >= end || is_cached(fd, file_offset(a, end - 1, compared - 1))) {
        return;
    }
    const std::int64_t lead = input_of(a).frame_lead;
    for (std::int64_t frame = first; frame < end; ++frame) {
        // Each frame's lead and compared bytes are asked for, leaving the uncompared bytes between
        // frames unread.
        advise_range_needed_soon(fd, file_offset(a, frame, -lead), lead + compared);
    }
}

std::int64_t frames_ahead(const reading_plan& plan)
{
    const auto compared = static_cast<std::int64_t>(plan.frames.planes.bytes);
    // 1 MiB of compared bytes gives 8 frames, and more than 4 MiB still gives 2. A size of 0 is
    // taken as 1 so that the division stays defined.
    return std::max<std::int64_t>(2, advice_bytes / std::max<std::int64_t>(compared, 1));
}

void advise_start(const reading_plan& plan, int side, int fd, bool first_worker)
{
    if (plan.compared_only) {
        advise_reading_by_position(fd);
    }
    // Only the first worker asks for the run's first frames, so they are asked for once.
    if (plan.compared_only && first_worker) {
        side_access access;
        access.plan = &plan;
        access.side = side;
        access.fd = fd;
        advise_frames(access, 0, frames_ahead(plan));
    }
}
