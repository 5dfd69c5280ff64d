// SPDX-License-Identifier: BSD-2-Clause
#include "reading/shared_streams.h"

#include <algorithm>

#include "reading/stream_source.h"

namespace {

bool is_wanted_locked(const stream_ring& ring)
{
    return ring.bytes != nullptr && !ring.ended && !ring.failed &&
           ring.filled - ring.released < static_cast<std::int64_t>(ring.capacity);
}

bool any_wanted_locked(const shared_streams& s)
{
    return is_wanted_locked(s.rings[0]) || is_wanted_locked(s.rings[1]);
}

// Takes the reader turn: called with the lock held, lets go of it while it
// waits on the streams with room and reads each one that has bytes, and
// holds it again on return.
void read_streams_once(shared_streams& s, turn_hold& hold)
{
    int rings[2];
    int fds[2];
    std::span<std::uint8_t> rooms[2];
    bool ready[2] = {false, false};
    bool pending[2] = {false, false};
    bool any_ready = false;
    std::size_t count = 0;
    for (int ring = 0; ring < 2; ++ring) {
        if (is_wanted_locked(s.rings[ring])) {
            const stream_source& source = *s.rings[ring].source;
            rings[count] = ring;
            fds[count] = source.fd;
            // Bytes read ahead are handed on without waiting for more.
            pending[count] = ready[count] = has_pending_bytes(source);
            any_ready = any_ready || ready[count];
            rooms[count++] = ring_room(s.rings[ring]);
        }
    }
    s.reading = true;
    s.turn->polling = !any_ready && s.turn->wake_pipe[0] >= 0;
    hold.unlock();
    bool woken = false;
    if (!any_ready && !wait_for_streams({fds, count}, s.turn->wake_pipe[0], {ready, count}, woken,
                                        stream_wait_ms(*s.plan))) {
        ready[0] = true;  // a plain read waits as well, if without a way to wake
    }
    if (woken) {
        drain_wake_pipe(*s.turn);
    }
    stream_read outcomes[2] = {};
    std::size_t got[2] = {0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) {
            outcomes[i] = read_source(*s.rings[rings[i]].source, rooms[i], got[i], !pending[i]);
        }
    }
    hold.lock();
    s.reading = false;
    s.turn->polling = false;
    if (!s.run_ended && stop_asked(*s.plan)) {
        s.run_ended = s.stopped = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) {
            stream_ring& ring = s.rings[rings[i]];
            ring.filled += static_cast<std::int64_t>(got[i]);
            ring.ended = outcomes[i] == stream_read::ended;
            ring.failed = outcomes[i] == stream_read::failed;
        }
    }
    announce_locked(*s.turn);
}

}  // namespace

int ring_of(const shared_streams& s, int side)
{
    if (s.plan->inputs[side].kind != input_kind::stream) {
        return -1;
    }
    return s.plan->one_stream ? 0 : side;
}

std::int64_t frames_held_locked(const shared_streams& s, int side, std::int64_t frame,
                                std::int64_t most)
{
    const reading_plan& plan = *s.plan;
    const stream_ring& ring = s.rings[ring_of(s, side)];
    const std::int64_t frame_size = plan.inputs[side].frame_bytes;
    const std::int64_t stride = plan.one_stream ? 2 * frame_size : frame_size;
    const std::int64_t from = stream_offset(plan, side, frame, 0);
    const auto capacity = static_cast<std::int64_t>(ring.capacity);
    // A frame is held when its last byte is; the ring's capacity is a whole
    // number of strides, so no frame runs over its end.
    const std::int64_t slack = stride - frame_size;
    const std::int64_t held = (ring.filled - from + slack) / stride;
    const std::int64_t before_end = (capacity - from % capacity + slack) / stride;
    return std::max<std::int64_t>(0, std::min({most, held, before_end}));
}

ring_state wait_for_ring(shared_streams& s, int ring, std::int64_t end, bool wait)
{
    turn_hold hold(s.turn->lock);
    const stream_ring& r = s.rings[ring];
    const auto settled = [&] { return r.filled >= end || r.ended || r.failed || s.run_ended; };
    while (wait && !settled()) {
        if (!s.reading && any_wanted_locked(s)) {
            read_streams_once(s, hold);
        } else {
            wait_for_turn(*s.turn, hold,
                          [&] { return settled() || (!s.reading && any_wanted_locked(s)); });
        }
    }
    return {r.filled, r.ended || (s.run_ended && r.filled < end), r.failed};
}

void release_frames_locked(shared_streams& s, std::int64_t frame)
{
    for (int side = 0; side < 2; ++side) {
        stream_ring& ring = s.rings[side];
        const std::int64_t end =
            (s.plan->one_stream ? 2 * frame : frame) * s.plan->inputs[side].frame_bytes;
        ring.released = std::max(ring.released, std::min(end, ring.filled));
    }
}
