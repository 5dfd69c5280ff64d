// SPDX-License-Identifier: BSD-2-Clause
#include "frames/kept_frames.h"

#include <new>
#include <utility>

kept_frame& held_at(kept_frames& h, std::size_t i)
{
    // i counts from the oldest held frame and wraps around the ring, so capacity must be non-zero.
    return h.slots[(h.first + i) % h.capacity];
}

const std::uint8_t* bytes_of(const kept_frame& frame)
{
    return frame.at != nullptr ? frame.at : frame.bytes.get();
}

// Scans the held frames in order, comparing frame numbers.
const std::uint8_t* held_index(kept_frames& h, std::int64_t index)
{
    for (std::size_t i = 0; i < h.count; ++i) {
        if (held_at(h, i).index == index) {
            return bytes_of(held_at(h, i));
        }
    }
    return nullptr;
}

void let_go_first(kept_frames& h)
{
    // Needs count above zero; the slot let go keeps its memory for reuse.
    h.first = (h.first + 1) % h.capacity;
    --h.count;
}

bool grow_frames(kept_frames& h)
{
    // Starts at 4 slots, then doubles.
    const std::size_t capacity = h.capacity == 0 ? 4 : 2 * h.capacity;
    std::unique_ptr<kept_frame[]> slots(new (std::nothrow) kept_frame[capacity]);
    if (!slots) {
        return false;
    }
    // Every slot keeps its memory: the held ones first, in order.
    for (std::size_t i = 0; i < h.capacity; ++i) {
        // Moving every slot, free ones included, keeps their memory; the held frames land from
        // slot 0 upward, so first resets to 0.
        slots[i] = std::move(held_at(h, i));
    }
    h.slots = std::move(slots);
    h.capacity = capacity;
    h.first = 0;
    return true;
}
