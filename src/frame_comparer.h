// SPDX-License-Identifier: BSD-2-Clause
// Compares frame pairs in frame order, reading each input as reading frame
// by frame in order would: the source frame, then the distorted frame, in
// pieces of the compared range and then the rest of the frame. The first
// frame that one of them does not hold whole ends the comparison, and the
// source decides when both fail there. Runs of small frames that both inputs
// already hold whole are compared in one go.
#pragma once

#include <cstdint>

#include "reading_plan.h"
#include "stream_reading.h"

// What a comparer sees of a stream's ring, guarded by whoever runs it.
struct stream_view {
    std::int64_t filled;
    bool ended;
    bool failed;
};

// How a comparer reaches stream inputs: the worker running it makes bytes
// arrive and takes back the room they used.
struct stream_hooks {
    void* run = nullptr;
    // The ring of a side; with wait, once it holds bytes below `end` of frame
    // `frame`, or its stream stopped short of them, or the frame is no
    // longer needed.
    stream_view (*look)(void* run, int side, std::int64_t frame, std::int64_t end,
                        bool wait) = nullptr;
    // The comparer is done with the stream bytes below `end`.
    void (*release)(void* run, int side, std::int64_t end) = nullptr;
    // A positioned side holds no whole frame from `frame` on.
    void (*positioned_end)(void* run, int side, std::int64_t frame) = nullptr;
};

struct frame_comparer {
    const reading_plan* plan;
    std::uint8_t* pieces[2];  // positioned inputs are read into these, plan->piece_bytes each
    stream_ring* rings[2];    // stream inputs; one ring twice for one stream
    stream_hooks hooks;
};

enum class frames_end { none, input_ended, source_failed, distorted_failed };

struct compared_frames {
    std::int64_t count;  // frame values stored, one per frame pair
    frames_end end;      // how the comparison stopped before `most` frames, if it did
};

// What a run found: the frame pairs compared, the sum of their values added
// in frame order, and how it ended.
struct run_tally {
    std::int64_t frame_count = 0;
    double psnr_sum = 0.0;
    frames_end end = frames_end::none;
    bool out_of_memory = false;
};

// Compares up to `most` frame pairs from frame `first` on and stores their
// PSNR values in frame order.
compared_frames compare_frames(frame_comparer& comparer, std::int64_t first, std::int64_t most,
                               double* values);

// Asks for the first frames of positioned inputs ahead of reading them.
void advise_first_frames(const reading_plan& plan);
