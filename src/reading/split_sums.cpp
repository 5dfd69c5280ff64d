// SPDX-License-Identifier: BSD-2-Clause
#include "reading/split_sums.h"

#include <algorithm>

namespace {

// Below this many bytes a pair is summed sooner than a thread is woken.
constexpr std::size_t least_split_bytes = std::size_t{256} << 10;

// The second half as the helper sums it: pointers already moved to the half while `offset` still
// says where it lies in the frame, and `sse` gathering that half's sums alone until they are
// copied to the shared fields under the lock.
struct half_job {
    const std::uint8_t* source;
    const std::uint8_t* distorted;
    std::size_t offset;
    std::size_t length;
    const compared_planes* planes;
    std::uint64_t sse[3];
};

void sum_half(void* argument)
{
    half_job& job = *static_cast<half_job*>(argument);
    add_plane_sse(job.sse, job.source, job.distorted, job.offset, job.length, *job.planes);
}

// The helper's loop. Before sleeping on the turn it looks at `handed_halves` for the next count,
// since a half may be handed at any moment. It sums outside the lock, under the maps' guard where
// any are given, and publishes each result with `summed` and `summed_halves` for the waiting
// caller.
void* sum_halves(void* argument)
{
    split_sums& s = *static_cast<split_sums*>(argument);
    turn_hold hold(s.turn.lock);
    look_pacing pacing;
    for (std::uint64_t summed_halves = 0;;) {
        if (!s.handed && !s.ending) {
            hold.unlock();
            look_for_count(s.handed_halves, summed_halves + 1, pacing);
            hold.lock();
        }
        wait_for_turn(s.turn, hold, [&s] { return s.handed || s.ending; });
        if (s.ending) {
            return nullptr;
        }
        // Built while the lock is held, so the pointers, offset and length all come from one
        // handing.
        half_job job{s.source + s.offset, s.distorted + s.offset, s.offset, s.length, s.planes, {}};
        hold.unlock();
        const bool summed =
            s.maps.empty() ? (sum_half(&job), true) : run_guarded(s.maps, sum_half, &job);
        hold.lock();
        std::copy_n(job.sse, 3, s.sse);
        // Set afresh for every half, so an earlier fault never marks a later one.
        s.faulted = !summed;
        s.handed = false;
        s.summed = true;
        s.summed_halves.store(++summed_halves, std::memory_order_release);
        announce_locked(s.turn);
    }
}

}  // namespace

bool start_split_sums(split_sums& sums)
{
    sums.started = start_helper(sums.helper, sum_halves, &sums);
    return sums.started;
}

// `ending` is set and announced under the lock so the helper's wait returns. It is joined before
// `started` is cleared, so a second call does nothing.
void end_split_sums(split_sums& sums)
{
    if (!sums.started) {
        return;
    }
    {
        const turn_hold hold(sums.turn.lock);
        sums.ending = true;
        announce_locked(sums.turn);
    }
    join_helper(sums.helper);
    sums.started = false;
}

void add_split_sums(void* user, std::uint64_t (&sse)[3], const std::uint8_t* source,
                    const std::uint8_t* distorted, const compared_planes& planes)
{
    split_sums& s = *static_cast<split_sums*>(user);
    // Halves of whole 64-byte blocks: whole samples, whole packed groups.
    const std::size_t half = planes.bytes / 2 / 64 * 64;
    if (!s.started || half < least_split_bytes) {
        add_plane_sse(sse, source, distorted, 0, planes.bytes, planes);
        return;
    }
    turn_hold hold(s.turn.lock);
    s.source = source;
    s.distorted = distorted;
    s.planes = &planes;
    s.offset = half;
    s.length = planes.bytes - half;
    s.handed = true;
    s.summed = false;
    // Only this thread writes the count, so a relaxed load of its own last value is enough.
    const std::uint64_t handed = s.handed_halves.load(std::memory_order_relaxed) + 1;
    s.handed_halves.store(handed, std::memory_order_release);
    announce_locked(s.turn);
    hold.unlock();
    add_plane_sse(sse, source, distorted, 0, half, planes);
    // The caller sums its own half first, then looks for the helper's count to reach `handed`
    // before waiting on the lock.
    look_for_count(s.summed_halves, handed, s.caller_pacing);
    hold.lock();
    wait_for_turn(s.turn, hold, [&s] { return s.summed; });
    if (s.faulted) {
        // Its fault ends the run here, which must then hold no lock.
        hold.unlock();
        add_plane_sse(sse, source + half, distorted + half, half, planes.bytes - half, planes);
        return;
    }
    // The helper's sums are added only when it did not fault. Otherwise they are ignored and the
    // half is summed again above.
    for (int p = 0; p < 3; ++p) {
        sse[p] += s.sse[p];
    }
}
