// SPDX-License-Identifier: BSD-2-Clause
// The choice between positioned reads and maps: the first units alternate,
// and the way that spent less processor time per frame reads the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reading/access_choice.h"

namespace {

struct timed_run {
    const char* name;
    std::vector<std::int64_t> ns;  // per timed unit, positioned reads first, alternating
    std::vector<std::int64_t> frames;
    bool map_failed;
    std::int64_t reported;  // timed units in when a later unit is cut
    unit_way chosen;        // for that later unit
};

TEST(access_choice, takes_the_way_that_costs_less_per_frame)
{
    const std::vector<timed_run> rows = {
        {"maps_cheaper", {200, 100, 200, 100}, {2, 2, 2, 2}, false, 2, unit_way::maps},
        {"reads_cheaper", {100, 200, 100, 200}, {2, 2, 2, 2}, false, 2, unit_way::positioned_reads},
        {"maps_cheaper_per_frame", {100, 150, 100, 150}, {1, 2, 1, 2}, false, 2, unit_way::maps},
        {"no_mapped_frames", {100, 0, 100, 0}, {2, 0, 2, 0}, false, 2, unit_way::positioned_reads},
        {"a_map_failed", {200, 10, 200, 10}, {2, 2, 2, 2}, true, 2, unit_way::positioned_reads},
        // Maps lose less where they lose, so they read until both are known.
        {"unit_cut_before_the_choice", {100, 200, 100, 200}, {2, 2, 2, 2}, false, 1, unit_way::maps},
    };
    for (const timed_run& row : rows) {
        SCOPED_TRACE(row.name);
        access_choice choice;
        for (std::int64_t unit = 0; unit < row.reported; ++unit) {
            const unit_way way = unit % 2 == 0 ? unit_way::positioned_reads : unit_way::maps;
            if (!choice.decided) {
                EXPECT_EQ(way_for_unit(choice, unit), way);
            }
            const auto at = static_cast<std::size_t>(unit);
            report_unit(choice, unit, way, row.frames[at], row.ns[at], row.map_failed && unit == 1);
        }
        EXPECT_EQ(way_for_unit(choice, choice.timed_units), row.chosen);
        EXPECT_EQ(way_for_unit(choice, 1000), row.chosen);
    }
}

TEST(access_choice, a_forced_way_reads_every_unit)
{
    for (const auto& [access, way] : {std::pair{file_access::maps, unit_way::maps},
                                      std::pair{file_access::positioned_reads, unit_way::positioned_reads}}) {
        access_choice choice;
        choice.access = access;
        for (std::int64_t unit = 0; unit < 8; ++unit) {
            EXPECT_EQ(way_for_unit(choice, unit), way);
            EXPECT_FALSE(is_timed(choice, unit));
        }
    }
}

}  // namespace
