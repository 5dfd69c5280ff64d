// SPDX-License-Identifier: BSD-2-Clause
#include "reading/input_layouts.h"

#include <span>
#include <string_view>

#include "frames/y4m_header.h"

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

// Whether the bytes read so far tell raw from Y4M, and hold a Y4M header
// whole or more than a header may be.
bool shows_layout(const stream_source& s)
{
    const std::string_view text = carried_text(s);
    if (s.ended || s.failed || !text.starts_with(y4m_signature.substr(0, text.size()))) {
        return true;
    }
    return text.size() >= y4m_signature.size() &&
           (text.find('\n') != std::string_view::npos || text.size() > longest_y4m_line);
}

bool may_read_ahead(const stream_source& s)
{
    return !s.ended && !s.failed &&
           (s.carry_end < s.carry_capacity || s.carry_begin > 0 ||
            s.carry_capacity < s.carry_limit);
}

// Streams are read side by side until each shows its layout: a writer that
// feeds both may run ahead on one, which is then read on meanwhile, as far
// as its ring would hold, as the run itself would.
void read_streams_ahead(std::span<stream_source*> streams)
{
    for (;;) {
        int fds[2];
        stream_source* polled[2];
        std::size_t count = 0;
        bool shown = true;
        for (stream_source* s : streams) {
            shown = shown && shows_layout(*s);
            if (may_read_ahead(*s)) {
                polled[count] = s;
                fds[count++] = s->fd;
            }
        }
        if (shown || count == 0) {
            return;
        }
        bool ready[2] = {false, false};
        bool woken = false;
        if (!wait_for_streams({fds, count}, -1, {ready, count}, woken)) {
            ready[0] = true;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (ready[i]) {
                (void)read_into_carry(*polled[i]);
            }
        }
    }
}

measure_status read_error(int side)
{
    return side == 0 ? measure_status::source_read_error : measure_status::distorted_read_error;
}

// Takes a Y4M header out of the carry, if the input starts with one; the
// bytes after it stay there. A raw input keeps every byte read.
measure_status read_header(stream_source& s, const frame_geometry& geometry, int side)
{
    if (!carried_text(s).starts_with(y4m_signature)) {
        return measure_status::ok;
    }
    const std::string_view text = carried_text(s);
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
        return s.failed ? read_error(side) : measure_status::invalid_format;
    }
    y4m_header header{};
    y4m_check check = parse_y4m_header(text.substr(0, newline), header);
    if (check == y4m_check::ok) {
        check = check_y4m_header(header, geometry);
    }
    switch (check) {
    case y4m_check::ok:
        break;
    case y4m_check::width_or_height_differs:
        return measure_status::invalid_width_or_height;
    case y4m_check::damaged:
    case y4m_check::unread_layout:
    case y4m_check::layout_differs:
        return measure_status::invalid_format;
    }
    s.carry_begin += newline + 1;
    s.y4m = true;
    s.frame_bytes = header.frame_bytes;
    return measure_status::ok;
}

void read_as_stream(input_plan& input, stream_source& s)
{
    input.kind = input_kind::stream;
    input.frame_lead = 0;
    input.frame_stride = input.frame_bytes;
    input.source = &s;
}

// Frames lie at fixed strides, each after a bare line, as far as the first
// line tells; the file then ends before a whole line, or the bare line
// begins the carry.
bool starts_with_bare_line(stream_source& s)
{
    read_ahead(s, bare_frame_line.size(), false);
    return carried_text(s).starts_with(bare_frame_line) ||
           (s.ended && carried(s) < bare_frame_line.size());
}

// Reads a file's first bytes, or points a stream's source at it.
bool start_source(const input_plan& input, stream_source& s)
{
    s.fd = input.fd;
    s.position = input.kind == input_kind::positioned ? input.start : -1;
    s.carry_limit = input.ring_bytes;
    if (!allocate_carry(s)) {
        return false;
    }
    if (input.kind == input_kind::positioned) {
        read_ahead(s, y4m_signature.size(), false);
        if (carried_text(s).starts_with(y4m_signature)) {
            read_ahead(s, 0, true);
        }
    }
    return true;
}

measure_status settle_layout(reading_plan& plan, int side, stream_source& s)
{
    input_plan& input = plan.inputs[side];
    const measure_status outcome = read_header(s, plan.geometry, side);
    if (outcome != measure_status::ok) {
        return outcome;
    }
    if (s.y4m) {
        input.frame_bytes = s.frame_bytes;
        input.frame_stride = s.frame_bytes;
    }
    if (input.kind == input_kind::stream) {
        input.source = &s;
    } else if (s.y4m && starts_with_bare_line(s)) {
        input.start = s.position - static_cast<std::int64_t>(carried(s));
        input.frame_lead = static_cast<std::int64_t>(bare_frame_line.size());
        input.frame_stride = s.frame_bytes + input.frame_lead;
    } else if (s.y4m) {
        read_as_stream(input, s);
    }
    if (input.kind == input_kind::positioned) {
        s.carry.reset();
    }
    return measure_status::ok;
}

// A Y4M file is read from its first frame line, without bytes read ahead.
bool restart_as_stream(input_plan& input, stream_source& s)
{
    s.position = input.start;
    s.carry_begin = s.carry_end = 0;
    s.payload_left = s.damaged_left = 0;
    s.ended = s.failed = false;
    read_as_stream(input, s);
    return s.carry != nullptr || allocate_carry(s);
}

bool is_y4m_file(const input_plan& input)
{
    return input.kind == input_kind::positioned && input.frame_lead > 0;
}

}  // namespace

measure_status read_input_layouts(reading_plan& plan, stream_source (&sources)[2])
{
    const int sides = plan.one_stream ? 1 : 2;
    for (int side = 0; side < sides; ++side) {
        if (!start_source(plan.inputs[side], sources[side])) {
            return measure_status::out_of_memory;
        }
    }
    // A stream beside a file that holds no whole frame is never read.
    stream_source* streams[2];
    std::size_t count = 0;
    for (int side = 0; side < sides; ++side) {
        const input_plan& other = plan.inputs[1 - side];
        const bool never_read = other.kind == input_kind::positioned &&
                                other.size - other.start < other.frame_stride &&
                                !carried_text(sources[1 - side]).starts_with(y4m_signature);
        if (plan.inputs[side].kind == input_kind::stream && !never_read) {
            streams[count++] = &sources[side];
        }
    }
    read_streams_ahead({streams, count});
    for (int side = 0; side < sides; ++side) {
        const measure_status outcome = settle_layout(plan, side, sources[side]);
        if (outcome != measure_status::ok) {
            return outcome;
        }
    }
    if (plan.one_stream) {
        plan.inputs[1].frame_bytes = plan.inputs[1].frame_stride = plan.inputs[0].frame_bytes;
    }
    // A stream cannot be read again, so a Y4M file beside one is read as a
    // stream from the start: it never needs reading again.
    for (int side = 0; side < 2; ++side) {
        if (is_y4m_file(plan.inputs[side]) && plan.inputs[1 - side].kind == input_kind::stream &&
            !restart_as_stream(plan.inputs[side], sources[side])) {
            return measure_status::out_of_memory;
        }
    }
    size_reading_plan(plan);
    return measure_status::ok;
}

bool read_y4m_files_as_streams(reading_plan& plan, stream_source (&sources)[2], std::int64_t from)
{
    // Both are files: a stream beside a Y4M file makes it a stream from the
    // start.
    for (int side = 0; side < 2; ++side) {
        input_plan& input = plan.inputs[side];
        input.start += from * input.frame_stride;
        if (is_y4m_file(input) && !restart_as_stream(input, sources[side])) {
            return false;
        }
    }
    size_reading_plan(plan);
    return true;
}
