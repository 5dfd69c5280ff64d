// SPDX-License-Identifier: BSD-2-Clause
// An input's frames held in order while a pairing needs them: copies read
// into memory of their own, or frames that lie elsewhere (a map), in a ring
// that grows as needed and uses the memory of frames let go again. No I/O
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct kept_frame {
    std::unique_ptr<std::uint8_t[]> bytes;  // a copy, read into it
    const std::uint8_t* at = nullptr;       // or where the frame lies, such as a map
    std::int64_t index = 0;
};

struct kept_frames {
    std::unique_ptr<kept_frame[]> slots;
    std::size_t capacity = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The i-th held frame, from the oldest; past count, a free slot.
kept_frame& held_at(kept_frames& h, std::size_t i);
const std::uint8_t* bytes_of(const kept_frame& frame);
// The held frame of that index; null where it is not held.
const std::uint8_t* held_index(kept_frames& h, std::int64_t index);
void let_go_first(kept_frames& h);
// Doubles the slots, every one keeping its memory; false without memory.
bool grow_frames(kept_frames& h);
