// SPDX-License-Identifier: BSD-2-Clause
#include "reading/reading_plan.h"

#include <algorithm>

#include "platform/descriptors.h"
#include "platform/processor_count.h"

namespace {

// Pieces of this size stay in the caches between reading and comparing; on
// 1080p, 64, 128 and 256 KiB measured alike.
constexpr std::size_t piece_bytes = std::size_t{128} << 10;
// Small frames are held in about this much per stream, so that one read
// brings many of them.
constexpr std::size_t small_frames_ring_bytes = std::size_t{1} << 20;
constexpr std::int64_t most_batch_frames = 16384;
// A worker takes about this much of each file at a time: one map each, few
// enough maps that setting them up and tearing them down costs little.
constexpr std::size_t file_unit_bytes = std::size_t{8} << 20;
// A window of a file stays mapped across a worker's units. Mapped pages are
// the page cache, not the run's memory, but a window's page tables are: 4
// KiB for every 2 MiB touched, so windows of all workers together span at
// most 8 GiB, and one at most 1 GiB.
constexpr std::size_t all_windows_bytes = std::size_t{8} << 30;
constexpr std::size_t most_window_bytes = std::size_t{1} << 30;
// A worker is started only for at least this many units of its own.
constexpr std::int64_t least_units_per_worker = 2;

input_plan describe_input(int fd, std::int64_t frame_bytes, const descriptor_facts& facts)
{
    input_plan input{fd, input_kind::stream, 0, 0,       0,      frame_bytes,
                     0,  frame_bytes,        0, nullptr, nullptr};
    if (facts.kind == descriptor_kind::regular_file && facts.offset >= 0) {
        input.kind = input_kind::positioned;
        input.start = facts.offset;
        input.size = facts.size;
    } else if (facts.kind == descriptor_kind::pipe) {
        grow_pipe_buffer(fd);
    }
    return input;
}

// Only pipes, sockets and terminals hand each byte to one reader, whichever
// name reached them.
bool is_shared_stream(const descriptor_facts& facts)
{
    return facts.kind == descriptor_kind::pipe || facts.kind == descriptor_kind::socket_or_terminal;
}

// With a stream, units wait in its ring, so no more than the ring holds can
// be compared at once.
int workers_for(const reading_plan& plan, bool any_stream, std::size_t ring_units)
{
    const int workers = std::min(plan.processors, most_workers);
    if (any_stream) {
        return static_cast<int>(
            std::clamp<std::size_t>(ring_units, 1, static_cast<std::size_t>(workers)));
    }
    const std::int64_t units =
        std::min(plan.inputs[0].whole_frames, plan.inputs[1].whole_frames) / plan.unit_frames;
    return static_cast<int>(std::clamp<std::int64_t>(units / least_units_per_worker, 1, workers));
}

}  // namespace

reading_plan make_reading_plan(int source_fd, int distorted_fd, const measured_frames& frames,
                               file_access access, const std::int32_t* stop)
{
    reading_plan plan{};
    plan.frames = frames;
    plan.access = access;
    plan.stop = stop;
    const descriptor_facts facts[2] = {describe_descriptor(source_fd),
                                       describe_descriptor(distorted_fd)};
    plan.inputs[0] = describe_input(source_fd, frames.raw_frame_bytes, facts[0]);
    plan.inputs[1] = describe_input(distorted_fd, frames.raw_frame_bytes, facts[1]);
    plan.one_stream = plan.inputs[0].kind == input_kind::stream &&
                      plan.inputs[1].kind == input_kind::stream && facts[0].inode != 0 &&
                      facts[0].device == facts[1].device && facts[0].inode == facts[1].inode &&
                      is_shared_stream(facts[0]);
    plan.processors = usable_processors();
    return plan;
}

bool stop_asked(const reading_plan& plan)
{
    return plan.stop != nullptr && __atomic_load_n(plan.stop, __ATOMIC_RELAXED) != 0;
}

int stream_wait_ms(const reading_plan& plan)
{
    // A tenth of a second is soon enough for a person's Ctrl-C.
    constexpr int stop_look_ms = 100;
    return plan.stop != nullptr ? stop_look_ms : -1;
}

void size_reading_plan(reading_plan& plan)
{
    bool any_stream = false;
    std::int64_t widest = 1;
    for (input_plan& input : plan.inputs) {
        any_stream = any_stream || input.kind == input_kind::stream;
        if (input.kind == input_kind::positioned) {
            input.whole_frames =
                std::max<std::int64_t>(0, input.size - input.start) / input.frame_stride;
        }
        widest = std::max(widest, input.frame_stride);
    }
    plan.piece_bytes = piece_bytes;
    const auto frame_bytes = static_cast<std::size_t>(widest);
    plan.batch_frames =
        frame_bytes * 2 <= piece_bytes
            ? std::min<std::int64_t>(most_batch_frames,
                                     static_cast<std::int64_t>(piece_bytes / frame_bytes))
            : 1;
    plan.unit_frames = any_stream ? plan.batch_frames
                                  : std::clamp<std::int64_t>(
                                        static_cast<std::int64_t>(file_unit_bytes / frame_bytes),
                                        plan.batch_frames, most_batch_frames);
    const std::size_t uncompared = frame_bytes - plan.frames.planes.bytes;
    plan.compared_only = plan.batch_frames == 1 && uncompared * 4 >= frame_bytes;
    // Whole units, and of frame pairs for one stream, so that no frame wraps
    // around the ring; at least two, so that one can be read while the other
    // is compared.
    std::size_t ring_units = 0;
    for (input_plan& input : plan.inputs) {
        input.ring_bytes = 0;
        if (input.kind != input_kind::stream) {
            continue;
        }
        const std::size_t unit = static_cast<std::size_t>(plan.unit_frames) *
                                 static_cast<std::size_t>(input.frame_bytes) *
                                 (plan.one_stream ? 2 : 1);
        const std::size_t units = std::max<std::size_t>(2, small_frames_ring_bytes / unit);
        ring_units = ring_units == 0 ? units : std::min(ring_units, units);
        input.ring_bytes = unit * units;
    }
    plan.workers = workers_for(plan, any_stream, ring_units);
    std::int64_t file_span = 0;
    for (const input_plan& input : plan.inputs) {
        file_span = std::max(file_span,
                             input.kind == input_kind::positioned ? input.size - input.start : 0);
    }
    plan.window_bytes = std::min({most_window_bytes,
                                  all_windows_bytes / (2 * static_cast<std::size_t>(plan.workers)),
                                  static_cast<std::size_t>(file_span) + (std::size_t{2} << 20)});
}

std::size_t read_ahead_bytes(const reading_plan& plan, int side)
{
    const auto frame_bytes = static_cast<std::size_t>(plan.inputs[side].frame_bytes);
    return std::max(small_frames_ring_bytes, 2 * frame_bytes * (plan.one_stream ? 2 : 1));
}

std::int64_t stream_offset(const reading_plan& plan, int side, std::int64_t frame,
                           std::int64_t offset)
{
    const std::int64_t index = plan.one_stream ? 2 * frame + side : frame;
    return index * plan.inputs[side].frame_bytes + offset;
}

bool pairs_in_order(const alignment_plan& pairing)
{
    return pairing.skip[0] == 0 && pairing.skip[1] == 0 && pairing.most_pairs == 0 &&
           pairing.window == 0;
}
