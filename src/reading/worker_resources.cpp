// SPDX-License-Identifier: BSD-2-Clause
#include "reading/worker_resources.h"

#include <algorithm>
#include <new>

#include "platform/descriptors.h"
#include "platform/positioned_reading.h"

namespace {

// The worker's access to one side for a unit read `way`.
side_access access_of(worker_resources& own, const reading_plan& plan, int side, access_way way,
                      shared_streams& streams)
{
    return side_access{
        .plan = &plan,
        .side = side,
        .fd = own.fds[side],
        .way = plan.inputs[side].kind == input_kind::stream ? access_way::stream : way,
        .piece = own.pieces[side].get(),
        .streams = &streams,
        .region = &own.maps,
        .file_size = &own.file_sizes[side],
        .window = &own.windows[side],
        .window_first = 0,
        .window_end = 0};
}

}  // namespace

bool allocate_pieces(worker_resources& own, const reading_plan& plan)
{
    for (auto& piece : own.pieces) {
        // A frame's first piece brings its lead along.
        const auto lead = static_cast<std::size_t>(
            std::max(plan.inputs[0].frame_lead, plan.inputs[1].frame_lead));
        piece.reset(new (std::nothrow) std::uint8_t[plan.piece_bytes + lead]);
        if (!piece) {
            return false;
        }
    }
    return true;
}

void open_files(worker_resources& own, const reading_plan& plan, bool first, bool maps)
{
    // Workers that share a description break its readahead into small
    // reads, which leave the page cache in single pages.
    for (int side = 0; side < 2; ++side) {
        if (plan.inputs[side].kind != input_kind::positioned) {
            continue;
        }
        const int reopened = first ? -1 : reopen_for_reading(plan.inputs[side].fd);
        own.own_fds[side] = reopened >= 0;
        own.fds[side] = reopened >= 0 ? reopened : plan.inputs[side].fd;
        advise_start(plan, side, own.fds[side], first);
    }
    if (maps) {
        const std::int64_t stride =
            std::max(plan.inputs[0].frame_stride, plan.inputs[1].frame_stride);
        // A unit and a block before it at the least: a window then serves
        // at least the unit it was mapped for.
        (void)reserve_map_region(
            plan.window_bytes,
            static_cast<std::size_t>(plan.unit_frames * stride) + (std::size_t{2} << 20), own.maps);
    }
}

void release_resources(worker_resources& own)
{
    free_map_region(own.maps);
    for (int side = 0; side < 2; ++side) {
        if (own.own_fds[side]) {
            close_descriptor(own.fds[side]);
            own.own_fds[side] = false;
        }
    }
}

compared_frames compare_unit(worker_resources& own, const reading_plan& plan,
                             shared_streams& streams, std::int64_t first, std::int64_t count,
                             bool maps, frame_value* values, bool& map_failed)
{
    const access_way way = maps ? access_way::maps : access_way::positioned_reads;
    frame_comparer comparer{&plan, {}};
    for (int side = 0; side < 2; ++side) {
        side_access& access = comparer.sides[side];
        access = access_of(own, plan, side, way, streams);
        if (!begin_unit(access, first, count)) {
            map_failed = true;
            access.way = access_way::positioned_reads;
        }
    }
    const compared_frames got = compare_frames(comparer, first, count, values);
    for (side_access& access : comparer.sides) {
        end_unit(access);
    }
    return got;
}
