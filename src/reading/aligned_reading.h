// SPDX-License-Identifier: BSD-2-Clause
// A run whose frames are paired otherwise than one for one from the start
// (frames skipped, counted out or aligned): each input read in order on the
// calling thread, a frame at a time, as the pairing asks for one, into the
// frames it holds.
#pragma once

#include "frames/frame_alignment.h"
#include "frames/run_statistics.h"
#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/stream_source.h"
#include "reading/unit_workers.h"

// Compares the pairs the plan's pairing gives, once the inputs' layouts are
// read, by the calling thread and, where workers is not 1, a helper that
// sums half of each pair; each pair's value goes to report, if given, in
// the distorted input's order. Files are read by position from their first frame, so
// that their ends are then told as after any run.
measure_status compare_aligned(reading_plan& plan, stream_source (&sources)[2], int workers,
                               const frame_report* report, run_statistics& statistics,
                               alignment_record& record);
