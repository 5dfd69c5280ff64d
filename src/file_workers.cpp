// SPDX-License-Identifier: BSD-2-Clause
// Both inputs are regular files read by position, so any worker can read any
// frame. The frames are cut into units, a batch of small frames or one large
// frame, and each worker takes the next unit in frame order. A unit's values
// go into one slot of a small ring. Whoever finishes the unit that the sum is
// waiting for adds it and every finished unit after it, so the values are
// added in frame order, as reading in order would add them, and no worker
// waits to add. A worker waits only while the slot of its next unit still
// holds values not yet added. A unit that stops early, where an input holds
// no whole frame or fails, ends the run once it is added; units past it are
// dropped. With one worker the same code takes every unit in turn.
#include "file_workers.h"

#include <algorithm>
#include <memory>
#include <new>

#include "worker_threads.h"

namespace {

constexpr int slot_count = 4;

struct unit_slot {
    double* values = nullptr;
    std::int64_t count = 0;
    frames_end end = frames_end::none;
    bool finished = false;
};

struct shared_units {
    const reading_plan* plan = nullptr;
    std::int64_t unit_frames = 1;
    std::int64_t last_unit = 0;  // holds the first frame that the shorter input lacks
    turns turn;
    // Guarded by turn.lock:
    std::int64_t next_unit = 0;
    std::int64_t added_units = 0;
    bool ended = false;
    unit_slot slots[slot_count];
    run_tally tally;
};

// What one worker holds: its pieces of both inputs.
struct worker {
    shared_units* shared;
    std::unique_ptr<std::uint8_t[]> pieces[2];
};

void add_finished_units_locked(shared_units& s)
{
    while (!s.ended) {
        unit_slot& slot = s.slots[s.added_units % slot_count];
        if (!slot.finished) {
            return;
        }
        for (std::int64_t i = 0; i < slot.count; ++i) {
            s.tally.psnr_sum += slot.values[i];
        }
        s.tally.frame_count += slot.count;
        if (slot.end != frames_end::none) {
            s.ended = true;
            s.tally.end = slot.end;
        }
        slot.finished = false;
        ++s.added_units;
    }
}

void work_on_units(worker& w)
{
    shared_units& s = *w.shared;
    frame_comparer comparer{s.plan, {w.pieces[0].get(), w.pieces[1].get()}, {nullptr, nullptr}, {}};
    turn_hold hold(s.turn.lock);
    for (;;) {
        s.turn.changed.wait(hold, [&] {
            return s.ended || s.next_unit > s.last_unit || s.next_unit < s.added_units + slot_count;
        });
        if (s.ended || s.next_unit > s.last_unit) {
            return;
        }
        const std::int64_t unit = s.next_unit++;
        unit_slot& slot = s.slots[unit % slot_count];
        hold.unlock();
        const compared_frames got =
            compare_frames(comparer, unit * s.unit_frames, s.unit_frames, slot.values);
        hold.lock();
        slot.count = got.count;
        slot.end = got.end;
        slot.finished = true;
        add_finished_units_locked(s);
        announce_locked(s.turn);
    }
}

void* helper_main(void* argument)
{
    work_on_units(*static_cast<worker*>(argument));
    return nullptr;
}

bool allocate_pieces(worker& w, std::size_t bytes)
{
    for (auto& piece : w.pieces) {
        piece.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!piece) {
            return false;
        }
    }
    return true;
}

}  // namespace

run_tally compare_positioned_inputs(const reading_plan& plan)
{
    shared_units s;
    s.plan = &plan;
    s.unit_frames = plan.batch_frames;
    s.last_unit =
        std::min(plan.inputs[0].whole_frames, plan.inputs[1].whole_frames) / s.unit_frames;
    const auto slot_values = static_cast<std::size_t>(s.unit_frames);
    const std::unique_ptr<double[]> values(new (std::nothrow) double[slot_count * slot_values]);
    worker workers[2] = {{&s, {}}, {&s, {}}};
    if (!values || !allocate_pieces(workers[0], plan.piece_bytes)) {
        s.tally.out_of_memory = true;
        return s.tally;
    }
    for (int i = 0; i < slot_count; ++i) {
        s.slots[i].values = values.get() + static_cast<std::size_t>(i) * slot_values;
    }
    // A second worker is only an aid: without its memory or its thread, one
    // worker takes every unit.
    pthread_t helper{};
    const bool helped = plan.workers > 1 && s.last_unit > 0 &&
                        allocate_pieces(workers[1], plan.piece_bytes) &&
                        start_helper(helper, helper_main, &workers[1]);
    work_on_units(workers[0]);
    if (helped) {
        pthread_join(helper, nullptr);
    }
    return s.tally;
}
