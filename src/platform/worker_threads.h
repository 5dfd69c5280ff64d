// SPDX-License-Identifier: BSD-2-Clause
// What the workers of a run share: helper threads with a small stack, and
// one vocabulary for taking turns. One lock guards every field that workers
// share. Every wait for a turn is wait_for_turn with the condition it waits
// for; whoever changes a shared field calls announce_locked, which also
// wakes a worker that waits in poll on streams. Functions that are called
// with the lock held and keep it throughout end in _locked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>

struct turns {
    std::mutex lock;
    std::condition_variable changed;
    // Readable when a worker waiting in poll should look again; -1 when the
    // run has no stream. Opened before the helpers start, closed after.
    int wake_pipe[2] = {-1, -1};
    bool polling = false;  // guarded by lock: a worker waits in poll
};

using turn_hold = std::unique_lock<std::mutex>;

template <class condition>
void wait_for_turn(turns& t, turn_hold& hold, condition ready)
{
    t.changed.wait(hold, ready);
}

// Looks, without the lock, for up to a fifth of a millisecond for count to
// reach goal before the caller waits for its turn: two threads that hand
// each other a job of a fraction of a millisecond lose more to being put to
// sleep and woken than to looking. A look that ends without it makes the
// thread's next 8 waits sleep at once: the other thread may be off its
// processor (a busy machine), where looking only takes processor time from
// it and from the machine's other work.
struct look_pacing {
    unsigned sleeps_ahead = 0;
};
void look_for_count(const std::atomic<std::uint64_t>& count, std::uint64_t goal,
                    look_pacing& pacing);

// Tells every waiting worker, in poll too, that shared fields changed.
void announce_locked(turns& t);

// Opens the wake pipe; false if it cannot be had.
bool open_wake_pipe(turns& t);
void close_wake_pipe(turns& t);
// Takes the wakes written so far, so that the next poll waits again.
void drain_wake_pipe(turns& t);

// Processor time of the calling thread, in nanoseconds.
std::int64_t thread_time_ns();

// Starts work(argument) on another thread. False when no thread can be had:
// the workers that did start then do all the work.
bool start_helper(pthread_t& helper, void* (*work)(void*), void* argument);
void join_helper(pthread_t helper);
