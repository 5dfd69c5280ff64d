// SPDX-License-Identifier: BSD-2-Clause
// How many whole frames each input holds, and the bytes of a partial frame
// after them, once a run has ended: a raw file's size tells; a stream, or
// a framed file past the frames compared, is read on in order to its end,
// waiting for it.
#pragma once

#include <cstdint>

#include "reading/reading_plan.h"
#include "reading/stream_source.h"

struct input_end {
    std::int64_t whole_frames = 0;
    std::int64_t trailing_bytes = 0;
};

// The plan's frames are numbered from `first_frame` on, and the run
// compared `frames` of them. A lead counts with its frame, so that a
// framed input that ends after a lead, or inside one, ends inside a frame.
// False where the caller asked the run to end before both ends were found.
bool count_input_ends(const reading_plan& plan, stream_source (&sources)[2],
                      std::int64_t first_frame, std::int64_t frames, input_end (&ends)[2]);
