// SPDX-License-Identifier: BSD-2-Clause
// The frames of a run are cut into units, in frame order: a run of small
// frames, or one or a few large ones. Each worker takes the next unit,
// compares it with its own frame_comparer, and stores the unit's values in
// one slot of a small ring. Whoever finishes the unit that the sum is
// waiting for adds it and every finished unit after it, so the values are
// added in frame order, as reading in order would add them, and no worker
// waits to add. A unit that stops early, where an input holds no whole frame
// or fails, ends the run once it is added; units past it are dropped. With
// one worker the same code takes every unit in turn.
//
// Files are cut into units of a fixed number of frames; their end is found
// by reading, not by their size at the start, since a file may grow or be
// cut while the run goes on. Streams are cut into units of the frames their
// rings hold, or of one frame that a worker waits for, reading the streams
// itself when no other worker does (shared_streams.h).
//
// The values of added units go to the caller's report from the calling
// thread alone, in frame order and without the lock, between its own
// units: the caller's code never runs on a helper, nor while the lock is
// held, and the other workers go on meanwhile until every slot waits to be
// reported.
//
// Threads: the calling thread and plan.workers - 1 helpers, all in
// work_on_units. Waits: wait_for_turn for a free slot (the calling thread
// also for units to report), and inside a unit for stream bytes or the
// reader turn; the reader waits in poll. Fields: those of shared_units below
// the lock are guarded by turn.lock. A claimed unit's slot values, first and
// count belong to the worker that claimed it until it sets `finished` under
// the lock; the adder reads them after that, and from when it adds them
// until reported_units passes the unit they belong to the calling thread.
#include "reading/unit_workers.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/bus_error_guard.h"
#include "platform/worker_threads.h"
#include "reading/access_choice.h"
#include "reading/shared_streams.h"
#include "reading/worker_resources.h"

namespace {

struct unit_slot {
    frame_value* values = nullptr;
    std::int64_t first = 0;
    std::int64_t count = 0;
    frames_end end = frames_end::none;
    bool finished = false;
};

struct shared_units {
    const reading_plan* plan = nullptr;
    std::unique_ptr<unit_slot[]> slots;
    std::int64_t slot_count = 0;
    bool maps_allowed = false;
    const frame_report* report = nullptr;  // called by the calling thread, in frame order
    std::int64_t first_index = 0;          // of the plan's first frame, as reported
    turns turn;
    shared_streams streams;  // guarded by turn.lock as shared_streams.h says
    // Guarded by turn.lock:
    std::int64_t next_frame = 0;
    std::int64_t next_unit = 0;
    std::int64_t added_units = 0;
    std::int64_t reported_units = 0;  // a slot is free again once its unit is reported
    access_choice choice;
    run_tally tally;
};

struct claimed_unit {
    std::int64_t index;
    std::int64_t first;
    std::int64_t count;
    unit_way way;
};

struct worker {
    shared_units* shared = nullptr;
    worker_resources own;
    bool reports = false;  // the calling thread's worker
};

bool is_positioned(const reading_plan& plan, int side)
{
    return plan.inputs[side].kind == input_kind::positioned;
}

bool may_cut_locked(const shared_units& s)
{
    return !s.streams.run_ended && s.next_unit < s.reported_units + s.slot_count;
}

claimed_unit cut_unit_locked(shared_units& s)
{
    const reading_plan& plan = *s.plan;
    std::int64_t count = plan.unit_frames;
    for (int side = 0; side < 2; ++side) {
        if (!is_positioned(plan, side)) {
            count = frames_held_locked(s.streams, side, s.next_frame, count);
        }
    }
    // Nothing held yet: one frame, whose worker waits for it.
    count = std::max<std::int64_t>(count, 1);
    claimed_unit unit{s.next_unit++, s.next_frame, count, unit_way::positioned_reads};
    s.next_frame += count;
    if (s.maps_allowed) {
        unit.way = way_for_unit(s.choice, unit.index);
    }
    unit_slot& slot = s.slots[unit.index % s.slot_count];
    slot.first = unit.first;
    slot.count = 0;
    slot.end = frames_end::none;
    return unit;
}

void add_finished_units_locked(shared_units& s)
{
    while (!s.streams.run_ended) {
        unit_slot& slot = s.slots[s.added_units % s.slot_count];
        if (!slot.finished) {
            break;
        }
        for (std::int64_t i = 0; i < slot.count; ++i) {
            add_frame(s.tally.statistics, slot.values[i], s.plan->frames.planes);
        }
        release_frames_locked(s.streams, slot.first + slot.count);
        if (slot.end != frames_end::none) {
            s.streams.run_ended = true;
            s.tally.end = slot.end;
        }
        slot.finished = false;
        ++s.added_units;
    }
    if (s.report == nullptr) {
        s.reported_units = s.added_units;
    }
}

// Hands the values of added units to the report; the lock is let go while
// the caller's code runs.
void report_added_units(shared_units& s, turn_hold& hold)
{
    while (s.reported_units < s.added_units) {
        const unit_slot& slot = s.slots[s.reported_units % s.slot_count];
        hold.unlock();
        for (std::int64_t i = 0; i < slot.count; ++i) {
            const std::int64_t index = s.first_index + slot.first + i;
            s.report->on_frame(s.report->user, index, index, slot.values[i]);
        }
        hold.lock();
        ++s.reported_units;
        announce_locked(s.turn);
    }
}

void work_on_units(worker& w)
{
    shared_units& s = *w.shared;
    turn_hold hold(s.turn.lock);
    const auto to_report = [&] { return w.reports && s.reported_units < s.added_units; };
    for (;;) {
        wait_for_turn(s.turn, hold,
                      [&] { return s.streams.run_ended || may_cut_locked(s) || to_report(); });
        if (to_report()) {
            report_added_units(s, hold);
            continue;
        }
        if (!s.streams.run_ended && stop_asked(*s.plan)) {
            s.streams.run_ended = s.streams.stopped = true;
            announce_locked(s.turn);
        }
        if (s.streams.run_ended) {
            return;
        }
        const claimed_unit unit = cut_unit_locked(s);
        unit_slot& slot = s.slots[unit.index % s.slot_count];
        const bool timed = is_timed(s.choice, unit.index);
        hold.unlock();
        const std::int64_t started = timed ? thread_time_ns() : 0;
        bool map_failed = false;
        const compared_frames got =
            compare_unit(w.own, *s.plan, s.streams, unit.first, unit.count,
                         unit.way == unit_way::maps, slot.values, map_failed);
        const std::int64_t spent = timed ? thread_time_ns() - started : 0;
        hold.lock();
        slot.count = got.count;
        slot.end = got.end;
        slot.finished = true;
        report_unit(s.choice, unit.index, unit.way, got.count, spent, map_failed);
        add_finished_units_locked(s);
        announce_locked(s.turn);
    }
}

void* helper_main(void* argument)
{
    work_on_units(*static_cast<worker*>(argument));
    return nullptr;
}

}  // namespace

run_tally compare_units(const reading_plan& plan, const run_tally& before,
                        const frame_report* report)
{
    shared_units s;
    s.plan = &plan;
    s.report = report;
    s.first_index = before.statistics.frames;
    s.tally.statistics = before.statistics;
    s.streams.plan = &plan;
    s.streams.turn = &s.turn;
    s.choice.access = plan.access;
    const int workers = std::max(plan.workers, 1);
    s.slot_count = 4 * static_cast<std::int64_t>(workers);
    const auto slot_values = static_cast<std::size_t>(plan.unit_frames);
    s.slots.reset(new (std::nothrow) unit_slot[static_cast<std::size_t>(s.slot_count)]);
    const std::unique_ptr<frame_value[]> values(
        new (std::nothrow) frame_value[static_cast<std::size_t>(s.slot_count) * slot_values]);
    std::unique_ptr<std::uint8_t[]> ring_memory[2];
    const auto crew_size = static_cast<std::size_t>(workers);
    const std::unique_ptr<worker[]> crew(new (std::nothrow) worker[crew_size]);
    const std::unique_ptr<pthread_t[]> helpers(new (std::nothrow) pthread_t[crew_size]);
    bool any_stream = false;
    bool memory = s.slots && values && crew && helpers;
    for (std::size_t i = 0; i < crew_size && memory; ++i) {
        crew[i].shared = &s;
        crew[i].reports = i == 0;
    }
    memory = memory && allocate_pieces(crew[0].own, plan);
    for (int side = 0; side < 2 && memory; ++side) {
        const int ring = ring_of(s.streams, side);
        any_stream = any_stream || ring >= 0;
        if (ring == side) {
            const input_plan& input = plan.inputs[side];
            ring_memory[side].reset(new (std::nothrow) std::uint8_t[input.ring_bytes]);
            memory = ring_memory[side] != nullptr;
            s.streams.rings[side] = {input.source, ring_memory[side].get(), input.ring_bytes};
        }
    }
    if (!memory) {
        s.tally.out_of_memory = true;
        return s.tally;
    }
    for (std::int64_t i = 0; i < s.slot_count; ++i) {
        s.slots[i].values = values.get() + static_cast<std::size_t>(i) * slot_values;
    }
    const bool any_file = is_positioned(plan, 0) || is_positioned(plan, 1);
    s.maps_allowed =
        any_file && plan.access != file_access::positioned_reads && hold_bus_error_handler();
    for (std::size_t i = 0; i < crew_size; ++i) {
        open_files(crew[i].own, plan, i == 0, s.maps_allowed);
    }
    // Helpers are only an aid: without their memory, their thread, or a way
    // to wake a worker waiting in poll, fewer workers do all the work.
    std::size_t started = 0;
    if (workers > 1 && (!any_stream || open_wake_pipe(s.turn))) {
        while (started + 1 < crew_size && allocate_pieces(crew[started + 1].own, plan) &&
               start_helper(helpers[started], helper_main, &crew[started + 1])) {
            ++started;
        }
    }
    work_on_units(crew[0]);
    for (std::size_t i = 0; i < started; ++i) {
        join_helper(helpers[i]);
    }
    close_wake_pipe(s.turn);
    for (std::size_t i = 0; i < crew_size; ++i) {
        release_resources(crew[i].own);
    }
    if (s.maps_allowed) {
        let_go_of_bus_error_handler();
    }
    if (s.streams.stopped) {
        s.tally.end = frames_end::stopped;
    }
    return s.tally;
}
