// SPDX-License-Identifier: BSD-2-Clause
// The workers of a run: they cut the frames into units in frame order,
// compare the units at once, and add the units' values in frame order.
#pragma once

#include <cstdint>

#include "frames/run_statistics.h"
#include "reading/frame_comparer.h"
#include "reading/reading_plan.h"

// What a run found: the frame pairs compared and their values added in
// frame order, and how it ended.
struct run_tally {
    run_statistics statistics;
    frames_end end = frames_end::none;
    bool out_of_memory = false;
};

// Where each frame's value goes once it is added, in frame order: called on
// the thread that called compare_units, with no lock held, never for two
// frames at once. index numbers the distorted input's frames, source_index
// the source frame it was compared with.
struct frame_report {
    void (*on_frame)(void* user, std::int64_t index, std::int64_t source_index,
                     const frame_value& value);
    void* user;
};

// Compares the plan's frames, numbered on from those of `before`, a run of
// the frames before them whose sum this one goes on adding to.
run_tally compare_units(const reading_plan& plan, const run_tally& before,
                        const frame_report* report);
