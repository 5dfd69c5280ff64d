// SPDX-License-Identifier: BSD-2-Clause
// What one worker of a run holds for itself: the pieces its positioned
// reads land in, a region for its maps, its own description of each file,
// and the size of each file it last saw; and a unit compared with them. No
// threads here: a worker touches only its own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mapped_reading.h"
#include "reading/frame_comparer.h"
#include "reading/reading_plan.h"
#include "reading/shared_streams.h"

struct worker_resources {
    std::unique_ptr<std::uint8_t[]> pieces[2];
    map_region maps;
    map_window windows[2];  // one per positioned side, kept from unit to unit
    std::int64_t file_sizes[2] = {-1, -1};
    int fds[2] = {-1, -1};  // positioned sides, as this worker reads them
    bool own_fds[2] = {false, false};
};

// Pieces for both inputs; false without the memory.
bool allocate_pieces(worker_resources& own, const reading_plan& plan);

// The files as this worker reads them: the first worker through the run's
// descriptors, the others through descriptions of their own where one can
// be had; and room for a unit's maps where maps may be used.
void open_files(worker_resources& own, const reading_plan& plan, bool first, bool maps);

void release_resources(worker_resources& own);

// Compares frames [first, first + count) into values, through maps where
// `maps` says; a map that cannot be had sets map_failed and leaves the unit
// to positioned reads.
compared_frames compare_unit(worker_resources& own, const reading_plan& plan,
                             shared_streams& streams, std::int64_t first, std::int64_t count,
                             bool maps, frame_value* values, bool& map_failed);
