// SPDX-License-Identifier: BSD-2-Clause
#include "reading/input_layouts.h"

#include <span>
#include <string_view>

#include "platform/descriptors.h"
#include "reading/header_input.h"

namespace {

// Reads until the carry holds `bytes`, or a newline when `line`, or the
// input ended or failed, or the carry is full.
void read_ahead(stream_source& s, std::size_t bytes, bool line)
{
    const auto done = [&] {
        return line ? carried_text(s).find('\n') != std::string_view::npos : carried(s) >= bytes;
    };
    while (!done() && !s.ended && !s.failed && s.carry_end < s.carry_capacity) {
        (void)read_into_carry(s);
    }
}

// Whether the bytes read so far tell raw frames from a container, and hold
// its header whole or more than a header may be.
bool shows_layout(const stream_source& s)
{
    const std::string_view text = carried_text(s);
    bool undecided = false;
    const container& found = container_of(text, undecided);
    if (s.ended || s.failed || (found.signature.empty() && !undecided)) {
        return true;
    }
    return !undecided &&
           (text.find('\n') != std::string_view::npos || text.size() > found.longest_line);
}

// Streams are read side by side until each shows its layout: a writer that
// feeds both may run ahead on one, which is then read on meanwhile, as far
// as its ring would hold, as the run itself would. False where the caller
// asked the run to end first.
bool read_streams_ahead(const reading_plan& plan, std::span<stream_source*> streams)
{
    for (;;) {
        int fds[2];
        stream_source* polled[2];
        std::size_t count = 0;
        bool shown = true;
        for (stream_source* s : streams) {
            shown = shown && shows_layout(*s);
            if (can_read_ahead(*s)) {
                polled[count] = s;
                fds[count++] = s->fd;
            }
        }
        if (shown || count == 0) {
            return true;
        }
        bool ready[2] = {false, false};
        bool woken = false;
        if (!wait_for_streams({fds, count}, -1, {ready, count}, woken, stream_wait_ms(plan))) {
            ready[0] = true;
        }
        if (stop_asked(plan)) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (ready[i]) {
                (void)read_into_carry(*polled[i]);
            }
        }
    }
}

void read_as_stream(input_plan& input, stream_source& s)
{
    input.kind = input_kind::stream;
    input.framing = nullptr;
    input.frame_lead = 0;
    input.frame_stride = input.frame_bytes;
    input.source = &s;
}

// Frames lie at fixed strides, each after a bare lead, as far as the first
// lead tells; the file then ends before a whole lead, or the bare lead
// begins the carry.
bool starts_with_bare_lead(stream_source& s)
{
    const std::size_t lead = s.framing->bare_lead.size();
    read_ahead(s, lead, false);
    std::size_t length = 0;
    return s.framing->read_lead(carried_text(s).substr(0, lead), length) == lead_check::bare ||
           (s.ended && carried(s) < lead);
}

// A procfs file reports no size, yet holds bytes: a file whose first bytes
// are more than its size says, looked at again, is read as a stream.
bool reports_less_than_it_holds(input_plan& input, const stream_source& s)
{
    const std::int64_t size = file_size_now(input.fd);
    if (size < 0) {
        return false;
    }
    input.size = size;
    return static_cast<std::int64_t>(carried(s)) > input.size - input.start;
}

// Reads a file's first bytes, or readies a stream's source.
bool start_source(reading_plan& plan, int side, stream_source& s)
{
    input_plan& input = plan.inputs[side];
    const bool file = input.kind == input_kind::positioned;
    if (!start_stream_source(s, input.fd, file ? input.start : -1, read_ahead_bytes(plan, side))) {
        return false;
    }
    if (file) {
        read_ahead(s, longest_signature(), false);
        bool undecided = false;
        if (!container_of(carried_text(s), undecided).signature.empty()) {
            read_ahead(s, 0, true);
        }
        if (reports_less_than_it_holds(input, s)) {
            read_as_stream(input, s);
        }
    }
    return true;
}

measure_status settle_layout(reading_plan& plan, int side, stream_source& s, input_headers& headers)
{
    input_plan& input = plan.inputs[side];
    const measure_status outcome = read_header(s, plan.frames, headers.lines[side], side);
    if (outcome == measure_status::invalid_width_or_height ||
        outcome == measure_status::invalid_format) {
        headers.refused = side;
    }
    if (outcome != measure_status::ok) {
        return outcome;
    }
    if (s.framing != nullptr) {
        input.frame_bytes = s.frame_bytes;
        input.frame_stride = s.frame_bytes;
    }
    if (input.kind == input_kind::stream) {
        input.source = &s;
    } else if (s.framing != nullptr && starts_with_bare_lead(s)) {
        input.start = unread_position(s);
        input.framing = s.framing;
        input.frame_lead = static_cast<std::int64_t>(s.framing->bare_lead.size());
        input.frame_stride = s.frame_bytes + input.frame_lead;
    } else if (s.framing != nullptr) {
        read_as_stream(input, s);
    }
    if (input.kind == input_kind::positioned) {
        drop_carry(s);
    }
    return measure_status::ok;
}

// A framed file is read from its first lead, without bytes read ahead.
bool restart_as_stream(input_plan& input, stream_source& s)
{
    read_as_stream(input, s);
    return restart_stream_source(s, input.start);
}

bool is_framed_file(const input_plan& input)
{
    return input.kind == input_kind::positioned && input.frame_lead > 0;
}

}  // namespace

measure_status read_input_layouts(reading_plan& plan, stream_source (&sources)[2],
                                  input_headers& headers)
{
    const int sides = plan.one_stream ? 1 : 2;
    for (int side = 0; side < sides; ++side) {
        if (!start_source(plan, side, sources[side])) {
            return measure_status::out_of_memory;
        }
    }
    // Reading in order reads the source's first frame, its header with it,
    // before the distorted one's; two streams are read side by side, since
    // a writer that feeds both may run ahead on either.
    const input_plan& source = plan.inputs[0];
    bool distorted_stream = sides == 2 && plan.inputs[1].kind == input_kind::stream;
    stream_source* both[2] = {&sources[0], &sources[1]};
    if (source.kind == input_kind::stream) {
        if (!read_streams_ahead(plan, {both, distorted_stream ? 2U : 1U})) {
            return measure_status::stopped;
        }
        distorted_stream = false;
    }
    measure_status outcome = settle_layout(plan, 0, sources[0], headers);
    if (outcome != measure_status::ok) {
        return outcome;
    }
    // Beside a source file that holds no whole frame reading in order ends
    // before the distorted stream, which may never come; where the source
    // cannot be read, the run fails at its first frame just as soon.
    if (distorted_stream && source.kind == input_kind::positioned) {
        if (!sources[0].failed && source.size - source.start < source.frame_stride) {
            plan.no_frame_pair = true;
            return measure_status::ok;
        }
        if (!sources[0].failed && !read_streams_ahead(plan, {&both[1], 1})) {
            return measure_status::stopped;
        }
    }
    if (sides == 2) {
        outcome = settle_layout(plan, 1, sources[1], headers);
        if (outcome != measure_status::ok) {
            return outcome;
        }
    }
    // A raw input's frames are known once a header told the format.
    for (int side = 0; side < sides; ++side) {
        input_plan& input = plan.inputs[side];
        if (sources[side].framing == nullptr) {
            input.frame_bytes = input.frame_stride = plan.frames.raw_frame_bytes;
        }
    }
    if (plan.frames.raw_frame_bytes == 0) {
        return measure_status::format_unknown;
    }
    if (plan.one_stream) {
        plan.inputs[1].frame_bytes = plan.inputs[1].frame_stride = plan.inputs[0].frame_bytes;
    }
    // A stream cannot be read again, so a framed file beside one is read as
    // a stream from the start: it never needs reading again.
    for (int side = 0; side < 2; ++side) {
        if (is_framed_file(plan.inputs[side]) && plan.inputs[1 - side].kind == input_kind::stream &&
            !restart_as_stream(plan.inputs[side], sources[side])) {
            return measure_status::out_of_memory;
        }
    }
    return measure_status::ok;
}

bool read_framed_files_as_streams(reading_plan& plan, stream_source (&sources)[2],
                                  std::int64_t from)
{
    // Both are files: a stream beside a framed file makes it a stream from
    // the start.
    for (int side = 0; side < 2; ++side) {
        input_plan& input = plan.inputs[side];
        input.start += from * input.frame_stride;
        if (is_framed_file(input) && !restart_as_stream(input, sources[side])) {
            return false;
        }
    }
    return true;
}
