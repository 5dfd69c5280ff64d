// SPDX-License-Identifier: BSD-2-Clause
#include "reading/y4m_input.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "frames/y4m_header.h"

namespace {

// A header is kept to say what it holds, up to this long.
constexpr std::size_t longest_kept_header = 255;

// Where no format was given, the first header's holds for both inputs.
y4m_check take_header_format(measured_frames& frames, const y4m_header& header)
{
    // A pixel format that the checker rejects is mapped onto the y4m_check values that read_header
    // already turns into statuses: a bad width or height, or a layout it cannot read.
    switch (check_pixel_format(header.format)) {
    case format_check::invalid_width_or_height:
        return y4m_check::width_or_height_differs;
    case format_check::invalid_format:
        return y4m_check::unread_layout;
    case format_check::ok:
        break;
    }
    frames.planes = format_planes(header.format, frames.all_planes);
    // A peak of 0.0 means none was given, so the peak comes from the bit depth: 8 bits give 2^8 -
    // 1 = 255, and 10 bits give 1023.
    if (frames.rule.peak == 0.0) {
        frames.rule.peak = std::ldexp(1.0, header.format.bit_depth) - 1.0;
    }
    frames.raw_frame_bytes = header.frame_bytes;
    frames.y4m_format = header.format;
    // This is cleared so that the other input's header is checked against this format instead of
    // setting its own.
    frames.from_header = false;
    return y4m_check::ok;
}

}  // namespace

measure_status read_header(stream_source& s, measured_frames& frames, std::string& line, int side)
{
    if (!carried_text(s).starts_with(y4m_signature)) {
        return measure_status::ok;
    }
    const std::string_view text = carried_text(s);
    const std::size_t newline = text.find('\n');
    // At most 255 bytes are kept, even when no newline was found, because the min with npos still
    // yields 255.
    line = text.substr(0, std::min(newline, longest_kept_header));
    // A carried header without its newline is a read error of its side when the read failed, and
    // otherwise an invalid format.
    if (newline == std::string_view::npos) {
        if (s.failed) {
            return side == 0 ? measure_status::source_read_error
                             : measure_status::distorted_read_error;
        }
        return measure_status::invalid_format;
    }
    y4m_header header{};
    y4m_check check = parse_y4m_header(text.substr(0, newline), header);
    if (check == y4m_check::ok) {
        check = frames.from_header ? take_header_format(frames, header)
                                   : check_y4m_header(header, frames.y4m_format);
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
    // The newline + 1 bytes of the header line and its newline are handed on, together with the
    // frame size the header gave.
    take_y4m_header(s, newline + 1, header.frame_bytes);
    return measure_status::ok;
}
