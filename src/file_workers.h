// SPDX-License-Identifier: BSD-2-Clause
// Both inputs read by position: workers share the frames out and add their
// values in frame order.
#pragma once

#include "frame_comparer.h"
#include "reading_plan.h"

run_tally compare_positioned_inputs(const reading_plan& plan);
