// SPDX-License-Identifier: BSD-2-Clause
// A stream can only be read forward, so one comparer, the calling thread,
// walks the frame pairs in order and reads any positioned input itself.
// Streams are read into rings of whole frames. With two workers a reader
// thread does that; with one, the comparer does the same reading step
// whenever it lacks bytes. Either way a step waits on every stream that may
// be read and reads each one that has bytes, so two streams are read at once:
// producers fed from one source, such as tee, never wait on each other.
//
// No stream is waited on for bytes that reading in order would not need.
// Each side's known end, the first frame it is known not to hold whole (a
// positioned input's size, the end of a stream, a failed read), bounds what
// is asked of the streams. When that bound drops, or a full ring gets room,
// while the reader waits, the stop pipe wakes it to look again.
#include "stream_workers.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "worker_threads.h"

namespace {

struct shared_streams {
    const reading_plan* plan = nullptr;
    stream_ring
        rings[2];  // per side; one stream uses the first only; no bytes for a positioned side
    bool reader_thread = false;
    int stop_pipe[2] = {-1, -1};  // readable when the reader should look again
    turns turn;
    // Guarded by turn.lock, with the rings' offsets and end flags:
    std::int64_t known_end[2] = {LLONG_MAX, LLONG_MAX};
    bool finished = false;
};

stream_ring& ring_of(shared_streams& s, int side)
{
    return s.rings[s.plan->one_stream ? 0 : side];
}

void wake_reader(const shared_streams& s)
{
    if (s.stop_pipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(s.stop_pipe[1], &byte, 1);
    }
}

// The frames of a side that reading in order may still read: the source up
// to and with the distorted input's end, the distorted input up to the
// source's.
std::int64_t needed_frames_locked(const shared_streams& s, int side)
{
    const std::int64_t most = LLONG_MAX / 4 / s.plan->geometry.frame_size;
    const std::int64_t ends[2] = {std::min(s.known_end[0], most), std::min(s.known_end[1], most)};
    return side == 0 ? std::min(ends[0], ends[1] + 1) : std::min(ends[1], ends[0]);
}

// The stream bytes of a ring that reading in order may still read.
std::int64_t demand_locked(const shared_streams& s, int ring)
{
    const std::int64_t frame_size = s.plan->geometry.frame_size;
    const std::int64_t source = needed_frames_locked(s, 0);
    const std::int64_t distorted = needed_frames_locked(s, 1);
    if (!s.plan->one_stream) {
        return (ring == 0 ? source : distorted) * frame_size;
    }
    return std::max(source > 0 ? (2 * source - 1) * frame_size : 0, 2 * distorted * frame_size);
}

bool is_wanted_locked(const shared_streams& s, int ring)
{
    const stream_ring& r = s.rings[ring];
    return !r.ended && !r.failed && r.filled - r.released < static_cast<std::int64_t>(r.capacity) &&
           r.filled < demand_locked(s, ring);
}

void note_stream_end_locked(shared_streams& s, int ring)
{
    const std::int64_t whole = s.rings[ring].filled / s.plan->geometry.frame_size;
    if (!s.plan->one_stream) {
        s.known_end[ring] = std::min(s.known_end[ring], whole);
        return;
    }
    s.known_end[0] = std::min(s.known_end[0], (whole + 1) / 2);
    s.known_end[1] = std::min(s.known_end[1], whole / 2);
}

// One reading step: waits on the streams that may be read and reads each one
// that has bytes. False when none may be read.
bool read_streams_locked(shared_streams& s, turn_hold& hold)
{
    int rings[2];
    int fds[2];
    std::span<std::uint8_t> rooms[2];
    std::size_t count = 0;
    for (int ring = 0; ring < 2; ++ring) {
        if (s.rings[ring].bytes != nullptr && is_wanted_locked(s, ring)) {
            rings[count] = ring;
            fds[count] = s.rings[ring].fd;
            rooms[count++] = ring_room(s.rings[ring]);
        }
    }
    if (count == 0) {
        return false;
    }
    hold.unlock();
    bool ready[2] = {false, false};
    bool stopped = false;
    if (!wait_for_streams({fds, count}, s.stop_pipe[0], {ready, count}, stopped)) {
        ready[0] = true;  // a plain read waits as well, if without a way to stop
    }
    char drained[64];
    while (stopped && read(s.stop_pipe[0], drained, sizeof drained) > 0) {
    }
    stream_read outcomes[2] = {};
    std::size_t got[2] = {0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) {
            outcomes[i] = read_stream(fds[i], rooms[i], got[i]);
        }
    }
    hold.lock();
    for (std::size_t i = 0; i < count; ++i) {
        stream_ring& ring = s.rings[rings[i]];
        if (!ready[i]) {
            continue;
        }
        ring.filled += static_cast<std::int64_t>(got[i]);
        ring.ended = outcomes[i] == stream_read::ended;
        ring.failed = outcomes[i] == stream_read::failed;
        if (ring.ended || ring.failed) {
            note_stream_end_locked(s, rings[i]);
        }
    }
    announce_locked(s.turn);
    return true;
}

stream_view look(void* run, int side, std::int64_t frame, std::int64_t end, bool wait)
{
    shared_streams& s = *static_cast<shared_streams*>(run);
    const stream_ring& ring = ring_of(s, side);
    turn_hold hold(s.turn.lock);
    // A frame that reading in order no longer needs is not waited for: it
    // counts as not whole, and the other side's end decides.
    while (wait && ring.filled < end && !ring.ended && !ring.failed &&
           frame < needed_frames_locked(s, side)) {
        if (s.reader_thread) {
            s.turn.changed.wait(hold);
        } else if (!read_streams_locked(s, hold)) {
            break;
        }
    }
    return {ring.filled, ring.ended, ring.failed};
}

void release(void* run, int side, std::int64_t end)
{
    shared_streams& s = *static_cast<shared_streams*>(run);
    stream_ring& ring = ring_of(s, side);
    const turn_hold hold(s.turn.lock);
    const bool was_full = ring.filled - ring.released == static_cast<std::int64_t>(ring.capacity);
    ring.released = std::max(ring.released, std::min(end, ring.filled));
    if (was_full) {
        wake_reader(s);  // it may be waiting on the other stream only
    }
    announce_locked(s.turn);
}

void positioned_end(void* run, int side, std::int64_t frame)
{
    shared_streams& s = *static_cast<shared_streams*>(run);
    const turn_hold hold(s.turn.lock);
    s.known_end[side] = std::min(s.known_end[side], frame);
    wake_reader(s);
    announce_locked(s.turn);
}

void* reader_main(void* argument)
{
    shared_streams& s = *static_cast<shared_streams*>(argument);
    turn_hold hold(s.turn.lock);
    while (!s.finished) {
        if (!read_streams_locked(s, hold)) {
            s.turn.changed.wait(hold);
        }
    }
    return nullptr;
}

}  // namespace

run_tally compare_with_streams(const reading_plan& plan)
{
    run_tally tally;
    shared_streams s;
    s.plan = &plan;
    std::unique_ptr<std::uint8_t[]> memory[2];
    std::uint8_t* pieces[2] = {nullptr, nullptr};
    for (int side = 0; side < 2; ++side) {
        const input_plan& input = plan.inputs[side];
        if (side == 1 && plan.one_stream) {
            continue;
        }
        const std::size_t bytes =
            input.kind == input_kind::positioned ? plan.piece_bytes : plan.ring_bytes;
        memory[side].reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!memory[side]) {
            tally.out_of_memory = true;
            return tally;
        }
        if (input.kind == input_kind::positioned) {
            s.known_end[side] = input.whole_frames;
            pieces[side] = memory[side].get();
        } else {
            s.rings[side] = {input.fd, memory[side].get(), bytes};
        }
    }
    const std::unique_ptr<double[]> values(new (std::nothrow) double[plan.batch_frames]);
    if (!values) {
        tally.out_of_memory = true;
        return tally;
    }
    // A reader thread is only an aid: without it the comparer reads.
    pthread_t reader{};
    s.reader_thread =
        plan.workers > 1 && open_stop_pipe(s.stop_pipe) && start_helper(reader, reader_main, &s);
    stream_ring* rings[2] = {&ring_of(s, 0), &ring_of(s, 1)};
    frame_comparer comparer{
        &plan, {pieces[0], pieces[1]}, {rings[0], rings[1]}, {&s, look, release, positioned_end}};
    for (std::int64_t first = 0; tally.end == frames_end::none;) {
        const compared_frames got =
            compare_frames(comparer, first, plan.batch_frames, values.get());
        for (std::int64_t i = 0; i < got.count; ++i) {
            tally.psnr_sum += values[i];
        }
        tally.frame_count += got.count;
        first += got.count;
        tally.end = got.end;
    }
    {
        const turn_hold hold(s.turn.lock);
        s.finished = true;
        wake_reader(s);
        announce_locked(s.turn);
    }
    if (s.reader_thread) {
        pthread_join(reader, nullptr);
    }
    for (const int end : s.stop_pipe) {
        if (end >= 0) {
            close(end);
        }
    }
    return tally;
}
