// SPDX-License-Identifier: BSD-2-Clause
// Compares frame pairs in frame order as reading them in order would find
// them: the source frame, then the distorted frame, each read whole. The
// first frame that one of them does not hold whole ends the comparison, and
// the source decides when both fail there. Frames that both sides hold whole
// are compared in one go; the others piece by piece, in the order above.
#pragma once

#include <cstdint>

#include "reading/input_access.h"
#include "reading/reading_plan.h"

struct frame_comparer {
    const reading_plan* plan;
    side_access sides[2];  // source, distorted
};

// irregular_file: a framed file read by position has a lead with
// parameters, where reading in order meets it first.
enum class frames_end {
    none,
    source_ended,  // with no whole frame left
    distorted_ended,
    source_failed,
    distorted_failed,
    irregular_file,
    stopped,  // the caller asked the run to end
};

struct compared_frames {
    std::int64_t count;  // frame values stored, one per frame pair
    frames_end end;      // how the comparison stopped before `most` frames, if it did
};

// Compares up to `most` frame pairs from frame `first` on and stores their
// values in frame order.
compared_frames compare_frames(frame_comparer& comparer, std::int64_t first, std::int64_t most,
                               frame_value* values);
