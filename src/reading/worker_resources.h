// SPDX-License-Identifier: BSD-2-Clause
// What one worker of a run holds for itself: the pieces its positioned
// reads land in, a region for its maps, its own description of each file,
// and the size of each file it last saw. No threads here: a worker touches
// only its own.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/mapped_reading.h"
#include "reading/input_access.h"
#include "reading/reading_plan.h"
#include "reading/shared_streams.h"

struct worker_resources {
    std::unique_ptr<std::uint8_t[]> pieces[2];
    map_region maps;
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

// The worker's access to one side for a unit read `way`.
side_access access_of(worker_resources& own, const reading_plan& plan, int side, access_way way,
                      shared_streams& streams);
