// SPDX-License-Identifier: BSD-2-Clause
// At least one input is a stream: one comparer walks the frames in order
// while the streams are read into rings, by a reader thread or by the
// comparer itself.
#pragma once

#include "frame_comparer.h"
#include "reading_plan.h"

run_tally compare_with_streams(const reading_plan& plan);
