// SPDX-License-Identifier: BSD-2-Clause
// What the workers of a run share: a second thread with a small stack, and
// one vocabulary for taking turns. One lock guards every field that workers
// share; whoever changes such a field announces it to all who wait, and
// functions called with the lock held end in _locked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <pthread.h>

struct turns {
    std::mutex lock;
    std::condition_variable changed;
};

using turn_hold = std::unique_lock<std::mutex>;

inline void announce_locked(turns& t)
{
    t.changed.notify_all();
}

// Starts work(argument) on a second thread. False when no thread can be had:
// the caller then does all the work itself.
bool start_helper(pthread_t& helper, void* (*work)(void*), void* argument);
