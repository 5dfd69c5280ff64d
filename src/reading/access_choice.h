// SPDX-License-Identifier: BSD-2-Clause
// Chooses how a run reads its files' compared bytes: by positioned reads or
// through maps. Which costs less depends on how the page cache holds the
// files (large folios make maps cheap, single pages make copying cheaper),
// so the first units of a run alternate between the two ways, each timed in
// processor time, and the way that spent less per frame reads the rest.
// Positioned reads read every unit until then. No threads here: the run
// guards the choice with its lock.
#pragma once

#include <cstdint>

#include "reading/reading_plan.h"

enum class unit_way { positioned_reads, maps };

struct access_choice {
    file_access access = file_access::measured;
    std::int64_t timed_units = 2;  // the first units, alternating, positioned reads first
    std::int64_t spent_ns[2] = {0, 0};
    std::int64_t frames[2] = {0, 0};
    std::int64_t reported = 0;
    bool decided = false;
    bool maps_chosen = false;
};

unit_way way_for_unit(const access_choice& choice, std::int64_t unit);

// Whether this unit's time goes into the choice.
bool is_timed(const access_choice& choice, std::int64_t unit);

// A timed unit read `frames` frames `way` in `ns` of processor time; a unit
// whose map failed settles the choice for positioned reads.
void report_unit(access_choice& choice, std::int64_t unit, unit_way way, std::int64_t frames,
                 std::int64_t ns, bool map_failed);
