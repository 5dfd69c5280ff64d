// SPDX-License-Identifier: BSD-2-Clause
// The streams of a run as its workers share them. Each stream is read into
// a ring of whole frames by whichever worker lacks bytes while no other is
// reading (the reader turn); it waits on every stream with room at once, so
// producers fed from one source, such as tee, never wait on each other.
// Frames are given back in frame order as the run adds their values.
//
// Threads: any worker of the run. Waits: wait_for_turn for bytes, or for
// the reader turn; the reader waits in poll, and announce_locked wakes it.
// Fields: a ring's offsets and flags, `reading` and `run_ended` are guarded
// by the run's lock. A ring's bytes [released, filled) are written by nobody
// and read without the lock by the units whose frames they hold, which keep
// them from being released until they are added. Bytes from filled on are
// written only by the worker holding the reader turn, without the lock.
#pragma once

#include <cstdint>

#include "platform/stream_reading.h"
#include "platform/worker_threads.h"
#include "reading/reading_plan.h"

struct shared_streams {
    const reading_plan* plan = nullptr;
    turns* turn = nullptr;
    stream_ring rings[2];    // per stream side, the first only for one stream
    bool reading = false;    // a worker holds the reader turn
    bool run_ended = false;  // no frame from here on is needed
    bool stopped = false;    // the run ended because the caller asked
};

// The ring that holds a side's bytes, or -1 for a positioned side.
int ring_of(const shared_streams& s, int side);

// Frames from `frame` on that a stream side holds whole now, at most `most`,
// all before the ring's end, so that they lie in memory one after another.
std::int64_t frames_held_locked(const shared_streams& s, int side, std::int64_t frame,
                                std::int64_t most);

struct ring_state {
    std::int64_t filled;
    bool ended;  // the stream ended at filled, or the run needs nothing more
    bool failed;
};

// The ring's state; with wait, once it holds the stream's bytes below `end`,
// or its stream ended or failed, or the run ended. A waiting worker reads
// the streams itself while no other worker does.
ring_state wait_for_ring(shared_streams& s, int ring, std::int64_t end, bool wait);

// The frames before `frame` are done with: their bytes give room.
void release_frames_locked(shared_streams& s, std::int64_t frame);
