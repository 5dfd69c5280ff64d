// SPDX-License-Identifier: BSD-2-Clause
#include "reading/header_input.h"

#include <algorithm>
#include <string_view>

namespace {

// A header is kept to say what it holds, up to this long.
constexpr std::size_t longest_kept_header = 255;

// Where no format was given, the first header's holds for both inputs.
header_check take_header_format(measured_frames& frames, const container_header& header)
{
    switch (check_pixel_format(header.format)) {
    case format_check::invalid_width_or_height:
        return header_check::width_or_height_differs;
    case format_check::invalid_format:
        return header_check::unread_layout;
    case format_check::ok:
        break;
    }
    if (!window_fits(header.format, frames.window)) {
        return header_check::window_outside;
    }
    frames.planes = format_planes(header.format, frames.all_planes);
    keep_window(frames.planes, header.format, frames.window);
    // Rules are indexed from a bit depth of 8, so an 8-bit header takes depth_rules[0] and a
    // 10-bit header takes depth_rules[2].
    frames.rule = frames.depth_rules[header.format.bit_depth - 8];
    frames.raw_frame_bytes = header.frame_bytes;
    frames.header_format = header.format;
    // With from_header cleared, the other input's header goes through check_header against this
    // format instead of setting it again.
    frames.from_header = false;
    return header_check::ok;
}

}  // namespace

measure_status read_header(stream_source& s, measured_frames& frames, std::string& line, int side)
{
    bool undecided = false;
    // When the carried bytes match no container's signature, the input is raw: ok is returned and
    // every byte stays in the carry.
    const container& framing = container_of(carried_text(s), undecided);
    if (framing.signature.empty()) {
        return measure_status::ok;
    }
    const std::string_view text = carried_text(s);
    const std::size_t newline = text.find('\n');
    // At most 255 bytes of the header line are kept. With no newline, min(npos, 255) keeps the
    // first 255 carried bytes.
    line = text.substr(0, std::min(newline, longest_kept_header));
    // If no newline is carried, the header never ended: a failed read is reported for its side (0
    // source, else distorted), and anything else is an invalid format.
    if (newline == std::string_view::npos) {
        if (s.failed) {
            return side == 0 ? measure_status::source_read_error
                             : measure_status::distorted_read_error;
        }
        return measure_status::invalid_format;
    }
    container_header header{};
    // The line is parsed without its newline, and only a parsed header is taken as the format or
    // checked against it.
    header_check check = framing.read_header(text.substr(0, newline), header);
    if (check == header_check::ok) {
        check = frames.from_header ? take_header_format(frames, header)
                                   : framing.check_header(header, frames.header_format);
    }
    switch (check) {
    case header_check::ok:
        break;
    case header_check::width_or_height_differs:
        return measure_status::invalid_width_or_height;
    case header_check::window_outside:
        return measure_status::window_outside;
    case header_check::damaged:
    case header_check::unread_layout:
    case header_check::layout_differs:
        return measure_status::invalid_format;
    }
    // Drops the header and its newline (newline + 1 bytes) from the carry and hands on the
    // header's frame size.
    take_header(s, framing, newline + 1, header.frame_bytes);
    return measure_status::ok;
}
