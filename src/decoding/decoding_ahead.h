// SPDX-License-Identifier: BSD-2-Clause
// One input decoded on a thread of its own, a few frames ahead of the
// thread that measures them, so that both inputs decode at once. Where no
// thread can be had, each frame is decoded when it is taken.
#pragma once

#include <string>

#include "decoding/frame_decoder.h"

struct decoding_ahead;

// NULL where there is no memory for it.
decoding_ahead* start_decoding_ahead(frame_decoder& decoder);

// The next frame, into *frame, which the caller frees with av_frame_free:
// 1, 0 past the last, -1 with the problem.
int take_frame(decoding_ahead& ahead, AVFrame*& frame, std::string& problem);

// Ends the decoding: with count_rest the rest of the input is decoded and
// counted first (-1 with the problem where that fails), else it stops at
// once. Frees `ahead`.
int finish_decoding(decoding_ahead* ahead, bool count_rest, std::string& problem);
