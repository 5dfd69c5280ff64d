// SPDX-License-Identifier: BSD-2-Clause
// The stream header of a Y4M sequence, "YUV4MPEG2 W.. H.. C..\n", and the
// frame line before every frame: what they say about the frames, and
// whether they agree with the geometry of the command line. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frames/frame_geometry.h"

// The bytes an input starts with when it is Y4M.
inline constexpr std::string_view y4m_signature = "YUV4MPEG2 ";
// The frame line that carries no parameters.
inline constexpr std::string_view bare_frame_line = "FRAME\n";
// A header or frame line longer than this is taken as damaged.
inline constexpr std::size_t longest_y4m_line = std::size_t{64} << 10;

enum class y4m_check {
    ok,
    damaged,                  // no W or H, a value that is not a number, no C value
    unread_layout,            // a layout whose frames are not 8-bit planes this tool reads
    width_or_height_differs,  // from the command line's
    layout_differs,           // from the command line's format code, or multiplex given
};

struct y4m_header {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t format_code;  // 400, 420, 422 or 444
    std::int64_t frame_bytes;  // luma and both chroma planes, chroma sizes rounded up
};

// Reads a header line, the newline excluded, that starts with y4m_signature.
y4m_check parse_y4m_header(std::string_view line, y4m_header& header);

// Whether a header read by parse_y4m_header describes the frames that the
// command line's geometry names: the same width and height, the layout that
// the format code sizes, and the planar mode.
y4m_check check_y4m_header(const y4m_header& header, const frame_geometry& geometry);

enum class frame_line {
    bare,             // "FRAME\n"
    with_parameters,  // "FRAME", a space, parameters and a newline
    damaged,          // anything else that ends in a newline, or too long a line
    incomplete,       // no newline yet: more bytes may make it a frame line
};

// What the bytes at a frame's start hold, and in `length` the bytes of its
// line with the newline where it is one. Every frame line is read here.
frame_line read_frame_line(std::string_view text, std::size_t& length);
