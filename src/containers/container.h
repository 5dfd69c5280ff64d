// SPDX-License-Identifier: BSD-2-Clause
// How an input's bytes hold its frames: raw frames back to back, or a
// container's header line and a lead line before each frame. Each
// container is a file and a row in container_table.cpp; the reading engine
// knows them only through this interface. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frames/pixel_format.h"

enum class header_check {
    ok,
    damaged,                  // no size, a value that is not a number, no layout value
    unread_layout,            // a layout whose frames are not planes of 8 to 16 bits
    width_or_height_differs,  // from the frames expected
    layout_differs,           // from the frames expected, or those are not planar
    window_outside,           // the frames hold no such window as is compared
};

struct container_header {
    pixel_format format;
    std::int64_t frame_bytes;  // of a frame's samples, its lead not counted
};

enum class lead_check {
    bare,             // the plainest lead, bare_lead
    with_parameters,  // a lead that carries parameters, of another length
    damaged,          // anything else that ends its line, or too long a line
    incomplete,       // not ended yet: more bytes may make it a lead
};

struct container {
    std::string_view name;
    // The bytes an input of this container starts with; empty for raw
    // frames, which are what no other container claims.
    std::string_view signature;
    // The lead before a frame that carries no parameters; empty where
    // frames lie back to back.
    std::string_view bare_lead;
    // A header or lead line longer than this is damaged.
    std::size_t longest_line;
    // Reads a header line, its newline excluded, that starts with the
    // signature.
    header_check (*read_header)(std::string_view line, container_header& header);
    // Whether a header describes the frames expected: size first, then
    // layout and depth.
    header_check (*check_header)(const container_header& header, const pixel_format& expected);
    // What the bytes at a frame's start hold, and in `length` the bytes of
    // its lead where it is one.
    lead_check (*read_lead)(std::string_view text, std::size_t& length);
};

const container& raw_container();

// The container whose signature the bytes start with; raw where none's
// does. `undecided` where the bytes are too few to tell: a prefix of a
// signature.
const container& container_of(std::string_view first_bytes, bool& undecided);

// The most bytes that tell a container, and the longest line of any.
std::size_t longest_signature();
std::size_t longest_container_line();
