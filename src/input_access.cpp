// SPDX-License-Identifier: BSD-2-Clause
#include "input_access.h"

#include <algorithm>
#include <sys/stat.h>

#include "positioned_reading.h"

namespace {

// The number of bytes that frames_ahead turns into a count of frames for read-ahead advice: 8 <<
// 20, which is 8 MiB.
constexpr std::int64_t advice_bytes = std::int64_t{8} << 20;

std::int64_t frame_size_of(const side_access& a)
{
    return a.plan->geometry.frame_size;
}

std::int64_t file_offset(const side_access& a, std::int64_t frame, std::int64_t offset)
{
    // The byte position of `offset` within `frame`: the input's start plus whole frames before it.
    // For example, start 1000, frame size 600, frame 2 and offset 10 give 2210.
    return a.plan->inputs[a.side].start + frame * frame_size_of(a) + offset;
}

// Frames the file holds whole now, counted from the first frame of the run.
std::int64_t whole_frames_now(const side_access& a)
{
    // If fstat fails, the file counts as holding no whole frames. A negative size past the start
    // is clamped to zero. A partial last frame is dropped by the division: a file 2.5 frames long
    // past its start gives 2.
    struct stat status {};
    if (fstat(a.plan->inputs[a.side].fd, &status) != 0) {
        return 0;
    }
    const std::int64_t past_start = status.st_size - a.plan->inputs[a.side].start;
    return std::max<std::int64_t>(0, past_start) / frame_size_of(a);
}

held_frames read_whole_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    const std::int64_t frame_size = frame_size_of(a);
    // Never more than the batch size. With a batch of one, no frames are read here and the caller
    // falls back to take_piece for each piece.
    const std::int64_t count = std::min(most, a.plan->batch_frames);
    if (a.plan->batch_frames == 1) {
        return {0, nullptr, frame_size, false};
    }
    std::size_t got = 0;
    // A read that comes up short still holds the frames before; the frame
    // where it stopped is asked for again piece by piece.
    (void)read_range(a.plan->inputs[a.side].fd, file_offset(a, first, 0), a.piece,
                     static_cast<std::size_t>(count * frame_size), got);
    // Only complete frames count: got / frame_size rounds down, so the frame where a short read
    // stopped is left out. The last value is false here and true only for frames held in the
    // mapped window.
    return {static_cast<std::int64_t>(got) / frame_size, a.piece, frame_size, false};
}

held_frames ring_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    shared_streams& s = *a.streams;
    const int ring = ring_of(s, a.side);
    std::int64_t frames = 0;
    {
        // The count of frames held is read under the turn lock. The returned pointer is taken
        // after the lock is released.
        const turn_hold hold(s.turn->lock);
        frames = frames_held_locked(s, a.side, first, most);
    }
    const std::int64_t frame_size = frame_size_of(a);
    // The third value is the frame size, except in one_stream plans, where it is twice that.
    return {frames, ring_bytes_at(s.rings[ring], stream_offset(*a.plan, a.side, first, 0)),
            a.plan->one_stream ? 2 * frame_size : frame_size, false};
}

}  // namespace

bool begin_unit(side_access& a, std::int64_t first, std::int64_t count)
{
    // The window starts empty at `first`, so hold_whole_frames reads rather than maps until a
    // mapping succeeds. A failed mapping also leaves it empty.
    a.window_first = a.window_end = first;
    if (a.way != access_way::maps) {
        return true;
    }
    const int fd = a.plan->inputs[a.side].fd;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        return false;
    }
    const std::int64_t whole =
        std::max<std::int64_t>(0, status.st_size - a.plan->inputs[a.side].start) / frame_size_of(a);
    // Only frames the file holds whole now are mapped. If there are none in the range, the call
    // succeeds without mapping.
    const std::int64_t end = std::min(first + count, whole);
    if (end <= first) {
        return true;
    }
    const auto compared = static_cast<std::int64_t>(compared_bytes(a.plan->geometry));
    // The mapping ends after the compared bytes of the last frame, not after the whole frame.
    if (!map_file_range(fd, file_offset(a, first, 0), file_offset(a, end - 1, compared),
                        status.st_size, a.plan->compared_only, a.window)) {
        return false;
    }
    a.window_end = end;
    return true;
}

void end_unit(side_access& a)
{
    // Resets the window to empty after unmapping, so a later frame is never served from a stale
    // mapping.
    unmap_window(a.window);
    a.window_first = a.window_end = 0;
}

held_frames hold_whole_frames(side_access& a, std::int64_t first, std::int64_t most)
{
    if (a.way == access_way::stream) {
        return ring_frames(a, first, most);
    }
    if (a.way == access_way::maps && first >= a.window_first && first < a.window_end) {
        // A frame inside the mapped window is served straight from the mapping, capped at the
        // frames left in the window.
        return {std::min(most, a.window_end - first),
                window_bytes_at(a.window, file_offset(a, first, 0)), frame_size_of(a), true};
    }
    return read_whole_frames(a, first, most);
}

held_piece take_piece(side_access& a, std::int64_t frame, std::size_t offset, std::size_t length,
                      bool need_bytes)
{
    // An empty piece is whole without touching the input, and its pointer is null.
    if (length == 0) {
        return {piece_state::whole, nullptr};
    }
    if (a.way == access_way::stream) {
        shared_streams& s = *a.streams;
        const int ring = ring_of(s, a.side);
        const std::int64_t from =
            stream_offset(*a.plan, a.side, frame, static_cast<std::int64_t>(offset));
        const std::int64_t end = from + static_cast<std::int64_t>(length);
        // Waits until the ring has filled up to the piece's end. Anything short of it means the
        // stream either failed or ended first.
        const ring_state state = wait_for_ring(s, ring, end, true);
        if (state.filled >= end) {
            return {piece_state::whole, ring_bytes_at(s.rings[ring], from)};
        }
        return {state.failed ? piece_state::failed : piece_state::ended, nullptr};
    }
    if (!need_bytes) {
        // When the bytes are not needed, the only question is whether the file holds this frame
        // whole right now.
        return {frame < whole_frames_now(a) ? piece_state::whole : piece_state::ended, nullptr};
    }
    std::size_t got = 0;
    switch (read_range(a.plan->inputs[a.side].fd,
                       file_offset(a, frame, static_cast<std::int64_t>(offset)), a.piece, length,
                       got)) {
    case range_read::whole:
        return {piece_state::whole, a.piece};
    case range_read::short_read:
        return {piece_state::ended, nullptr};
    case range_read::failed:
        break;
    }
    return {piece_state::failed, nullptr};
}

std::int64_t frames_still_whole(side_access& a, std::int64_t first, std::int64_t count)
{
    if (a.way != access_way::maps || first >= a.window_end) {
        return count;
    }
    // Shrinks the window to the frames the file still holds, but never below `first`. For example,
    // with window_end 10 and first 4, a file now holding 7 frames gives window_end 7 and at most 3
    // frames. A file holding 2 gives window_end 4 and 0 frames.
    a.window_end = std::min(a.window_end, std::max(first, whole_frames_now(a)));
    return std::min(count, a.window_end - first);
}

void advise_frames(const side_access& a, std::int64_t first, std::int64_t count)
{
    // Advice is given only for files and only in compared_only plans.
    if (a.way == access_way::stream || !a.plan->compared_only) {
        return;
    }
    const auto compared = static_cast<std::int64_t>(compared_bytes(a.plan->geometry));
    // Capped at the frames the input holds whole, so no advice covers a frame past its end. Each
    // frame is advised only for its compared bytes.
    const std::int64_t end = std::min(first + count, a.plan->inputs[a.side].whole_frames);
    for (std::int64_t frame = first; frame < end; ++frame) {
        advise_range_needed_soon(a.plan->inputs[a.side].fd, file_offset(a, frame, 0), compared);
    }
}

std::int64_t frames_ahead(const reading_plan& plan)
{
    const auto compared = static_cast<std::int64_t>(compared_bytes(plan.geometry));
    // At least two frames. With 1 MiB compared per frame this gives 8 frames, and 3 MiB gives 2.
    // The inner max keeps a zero compared size from dividing by zero.
    return std::max<std::int64_t>(2, advice_bytes / std::max<std::int64_t>(compared, 1));
}

void advise_start(const reading_plan& plan, int side)
{
    if (plan.compared_only) {
        advise_reading_by_position(plan.inputs[side].fd);
        // A temporary access that carries only the plan and side, which is what advise_frames
        // reads. It covers the first frames_ahead frames.
        side_access access;
        access.plan = &plan;
        access.side = side;
        advise_frames(access, 0, frames_ahead(plan));
    }
}
