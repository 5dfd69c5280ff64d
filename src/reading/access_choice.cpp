// SPDX-License-Identifier: BSD-2-Clause
#include "reading/access_choice.h"

namespace {

int way_index(unit_way way)
{
    return way == unit_way::maps ? 1 : 0;
}

// Per frame, spent[maps] / frames[maps] < spent[reads] / frames[reads],
// compared without dividing. Without frames both ways, maps are not known
// to pay.
bool maps_cost_less(const access_choice& choice)
{
    return choice.frames[0] > 0 && choice.frames[1] > 0 &&
           static_cast<double>(choice.spent_ns[1]) * static_cast<double>(choice.frames[0]) <
               static_cast<double>(choice.spent_ns[0]) * static_cast<double>(choice.frames[1]);
}

}  // namespace

unit_way way_for_unit(const access_choice& choice, std::int64_t unit)
{
    switch (choice.access) {
    case file_access::positioned_reads:
        return unit_way::positioned_reads;
    case file_access::maps:
        return unit_way::maps;
    case file_access::measured:
        break;
    }
    if (choice.decided) {
        return choice.maps_chosen ? unit_way::maps : unit_way::positioned_reads;
    }
    if (is_timed(choice, unit)) {
        return unit % 2 == 1 ? unit_way::maps : unit_way::positioned_reads;
    }
    // Cut before the timed units are all in: the way that costs less so far,
    // and maps until both are known, since where maps lose they lose less.
    const bool both_known = choice.frames[0] > 0 && choice.frames[1] > 0;
    return !both_known || maps_cost_less(choice) ? unit_way::maps : unit_way::positioned_reads;
}

bool is_timed(const access_choice& choice, std::int64_t unit)
{
    return choice.access == file_access::measured && unit < choice.timed_units;
}

void report_unit(access_choice& choice, std::int64_t unit, unit_way way, std::int64_t frames,
                 std::int64_t ns, bool map_failed)
{
    if (!is_timed(choice, unit) || choice.decided) {
        return;
    }
    choice.spent_ns[way_index(way)] += ns;
    choice.frames[way_index(way)] += frames;
    if (map_failed) {
        choice.decided = true;
        return;
    }
    if (++choice.reported < choice.timed_units) {
        return;
    }
    choice.decided = true;
    choice.maps_chosen = maps_cost_less(choice);
}
