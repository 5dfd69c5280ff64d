// SPDX-License-Identifier: BSD-2-Clause
// How a raw YUV sequence is laid out: bytes per frame and which bytes of a
// frame are the luma samples that get compared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/pixel_format.h"

struct frame_geometry {
    std::uint32_t width;
    std::uint32_t height;
    std::int32_t format_code;
    std::int32_t luma_size;     // width * height; also the divisor of the mean squared error
    std::int32_t frame_size;    // bytes per frame
    std::int32_t sample_first;  // first compared byte: 0 planar, 1 interleaved
    std::int32_t sample_step;   // 1 planar, 2 interleaved
    std::int32_t sample_end;    // exclusive bound: luma_size planar, frame_size interleaved
};

// Bytes at the start of a frame that hold every compared position: the
// sampling plan's bound rounded down to whole steps (the luma plane, or the
// frame rounded down to even bytes when interleaved). The rest of a frame is
// read with it and never compared.
std::size_t compared_bytes(const frame_geometry& geometry);

// True when the code, taken as a signed 32-bit value, is at most 444.
bool is_valid_format_code(std::int32_t format_code);

// True when 3 * width * height fits in a signed 32-bit size, so that every
// frame size derived from these dimensions is exact.
bool is_supported_frame_size(std::uint32_t width, std::uint32_t height);

enum class geometry_check { ok, invalid_width_or_height, invalid_format };

// Width, then height, then format code, each checked as the command line
// checks them.
geometry_check check_frame_values(std::uint32_t width, std::uint32_t height,
                                  std::int32_t format_code);

// Only for non-zero dimensions that is_supported_frame_size accepts and a code
// that is_valid_format_code accepts.
frame_geometry make_frame_geometry(std::uint32_t width, std::uint32_t height,
                                   std::int32_t format_code, bool interleaved);

// The frames an input's header (Y4M's) must name for the geometry: 8-bit
// planes of its width and height in the layout its format code sizes
// (every code but 400, 422 and 444 sizing 4:2:0), or in multiplex mode
// packed frames, which have no Y4M form.
pixel_format header_format_of(const frame_geometry& geometry);
