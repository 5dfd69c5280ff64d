// SPDX-License-Identifier: BSD-2-Clause
// A frame pair's sums shared with one helper thread, half the compared
// bytes each, for a run that compares one pair at a time on the calling
// thread (an aligned run): the helper waits for a half to be handed to it,
// and the calling thread sums the other half meanwhile.
#pragma once

#include <cstdint>
#include <span>

#include "frames/compared_planes.h"
#include "platform/bus_error_guard.h"
#include "platform/worker_threads.h"

struct split_sums {
    // Maps the halves may lie in: the helper sums under their guard, and
    // leaves a half that faulted to the calling thread, whose guard then
    // ends the run.
    std::span<const guarded_range> maps;
    turns turn;
    pthread_t helper{};
    bool started = false;
    // Guarded by turn.lock: the half handed over, its sums, and the end.
    const std::uint8_t* source = nullptr;
    const std::uint8_t* distorted = nullptr;
    const compared_planes* planes = nullptr;
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint64_t sse[3] = {};
    bool handed = false;
    bool summed = false;
    bool faulted = false;
    bool ending = false;
    // Halves handed and summed so far, each thread's to write, looked at
    // by the other before it waits.
    std::atomic<std::uint64_t> handed_halves{0};
    std::atomic<std::uint64_t> summed_halves{0};
    look_pacing caller_pacing;  // the calling thread's alone
};

// Starts the helper; false where no thread can be had, and then pairs are
// summed on the calling thread alone.
bool start_split_sums(split_sums& sums);
void end_split_sums(split_sums& sums);

// A pair_summer's add: split where both halves are worth a thread.
void add_split_sums(void* user, std::uint64_t (&sse)[3], const std::uint8_t* source,
                    const std::uint8_t* distorted, const compared_planes& planes);
