// SPDX-License-Identifier: BSD-2-Clause
#include "reading/input_ends.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/descriptors.h"
#include "platform/stream_reading.h"

namespace {

enum class read_end { reached, out_of_memory, stopped };

// Reads a source to its end, its bytes dropped. A stream is waited on for
// a while at a time where the caller may ask the run to end, since one
// that stalls or never ends would hold the call for ever.
read_end read_to_end(const reading_plan& plan, stream_source& source)
{
    constexpr std::size_t scratch_bytes = std::size_t{1} << 20;
    const std::unique_ptr<std::uint8_t[]> scratch(new (std::nothrow) std::uint8_t[scratch_bytes]);
    if (!scratch) {
        return read_end::out_of_memory;
    }
    const bool stream = source.position < 0 && plan.stop != nullptr;
    std::size_t got = 0;
    for (;;) {
        if (stop_asked(plan)) {
            return read_end::stopped;
        }
        bool ready = true;
        bool woken = false;
        if (stream) {
            (void)wait_for_streams({&source.fd, 1}, -1, {&ready, 1}, woken, stream_wait_ms(plan));
        }
        if (read_source(source, {scratch.get(), scratch_bytes}, got, ready) != stream_read::some) {
            return read_end::reached;
        }
    }
}

// A framed source counts its whole frames, leads and all; a raw one's bytes
// are cut into frames of `frame_bytes`, `sides` of them in turn.
input_end stream_end(const stream_source& source, std::int64_t frame_bytes, int sides, int side)
{
    if (source.framing != nullptr) {
        const std::int64_t frames = source.whole_frames;
        const std::int64_t trailing = source.read_bytes - source.read_at_whole;
        return {(frames + sides - 1 - side) / sides, frames % sides == side ? trailing : 0};
    }
    const std::int64_t frames = source.read_bytes / frame_bytes;
    return {(frames + sides - 1 - side) / sides,
            frames % sides == side ? source.read_bytes % frame_bytes : 0};
}

}  // namespace

bool count_input_ends(const reading_plan& plan, stream_source (&sources)[2],
                      std::int64_t first_frame, std::int64_t frames, input_end (&ends)[2])
{
    const int sides = plan.one_stream ? 1 : 2;
    for (int side = 0; side < sides; ++side) {
        const input_plan& input = plan.inputs[side];
        stream_source& source = sources[side];
        std::int64_t before = first_frame;
        if (input.kind == input_kind::positioned && input.frame_lead == 0) {
            const std::int64_t now = file_size_now(input.fd);
            const std::int64_t size = now >= 0 ? now : input.size;
            const std::int64_t bytes = std::max<std::int64_t>(0, size - input.start);
            ends[side] = {first_frame + bytes / input.frame_stride, bytes % input.frame_stride};
            continue;
        }
        // A framed file's frames past those compared may carry parameters:
        // they are read in order from there.
        if (input.kind == input_kind::positioned) {
            before += frames;
            if (!restart_stream_source(source, input.start + frames * input.frame_stride)) {
                continue;
            }
        }
        const read_end reached = read_to_end(plan, source);
        if (reached == read_end::stopped) {
            return false;
        }
        if (reached == read_end::out_of_memory) {
            continue;
        }
        for (int each = side; each < (plan.one_stream ? 2 : side + 1); ++each) {
            const input_end end = stream_end(source, input.frame_bytes, plan.one_stream ? 2 : 1,
                                             plan.one_stream ? each : 0);
            ends[each] = {before + end.whole_frames, end.trailing_bytes};
        }
    }
    return true;
}
