// SPDX-License-Identifier: BSD-2-Clause
#include "platform/worker_threads.h"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Workers allocate nothing and call nothing deep, so a small stack does; the
// default of several MiB would count against a small address-space limit.
constexpr std::size_t helper_stack_bytes = std::size_t{256} << 10;

constexpr auto longest_look = std::chrono::microseconds(200);
constexpr unsigned sleeps_after_a_miss = 8;

// Yields the processor's shared resources to the other thread of its core
// while looking.
inline void pause_a_moment()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void look_for_count(const std::atomic<std::uint64_t>& count, std::uint64_t goal,
                    look_pacing& pacing)
{
    if (pacing.sleeps_ahead > 0) {
        --pacing.sleeps_ahead;
        return;
    }
    const auto until = std::chrono::steady_clock::now() + longest_look;
    for (unsigned looks = 1; count.load(std::memory_order_acquire) < goal; ++looks) {
        pause_a_moment();
        if (looks % 64 == 0 && std::chrono::steady_clock::now() > until) {
            pacing.sleeps_ahead = sleeps_after_a_miss;
            return;
        }
    }
}

void announce_locked(turns& t)
{
    t.changed.notify_all();
    if (t.polling) {
        const char byte = 0;
        // A full pipe already holds a wake.
        [[maybe_unused]] const ssize_t written = write(t.wake_pipe[1], &byte, 1);
    }
}

// pipe2 would do this in one call, but it is not on every POSIX system.
bool open_wake_pipe(turns& t)
{
    if (pipe(t.wake_pipe) != 0) {
        t.wake_pipe[0] = t.wake_pipe[1] = -1;
        return false;
    }
    for (const int fd : t.wake_pipe) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
            close_wake_pipe(t);
            return false;
        }
    }
    return true;
}

void drain_wake_pipe(turns& t)
{
    char drained[64];
    while (read(t.wake_pipe[0], drained, sizeof drained) > 0) {
    }
}

void close_wake_pipe(turns& t)
{
    for (int& end : t.wake_pipe) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
}

std::int64_t thread_time_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void join_helper(pthread_t helper)
{
    (void)pthread_join(helper, nullptr);
}

bool start_helper(pthread_t& helper, void* (*work)(void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    const bool started = pthread_attr_setstacksize(&attributes, helper_stack_bytes) == 0 &&
                         pthread_create(&helper, &attributes, work, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
