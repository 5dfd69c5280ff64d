// SPDX-License-Identifier: BSD-2-Clause
// Which bytes at the start of a frame are compared, and the planes they
// belong to: the luma plane alone, every plane of a planar frame, or the
// bytes of a packed frame (the odd ones luma, the even ones chroma). Any
// byte range of those bytes can be summed on its own, so that a frame read
// in pieces sums to the same. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/frame_geometry.h"
#include "frames/pixel_format.h"

enum class sample_order {
    planar,       // each plane's samples one after another
    odd_bytes,    // luma the odd bytes (the psnr tool's multiplex)
    uyvy,         // U Y V Y: luma the odd bytes, U and V the even ones in turn
    yuyv,         // Y U Y V: luma the even bytes, U and V the odd ones in turn
    semi_planar,  // a luma plane, then U and V samples in turn (V first: nv21)
};

struct plane_span {
    std::size_t offset;     // of its first byte in the frame; 0 for a packed frame
    std::size_t bytes;      // the compared bytes it lies among
    std::uint64_t samples;  // the divisor of its mean squared error
    // Where a window is compared: `rows` rows from first_row on, each
    // `columns` columns from first_column on, which are kept_bytes after
    // the first skip_bytes of each row of row_bytes.
    std::size_t row_bytes;
    std::size_t skip_bytes;
    std::size_t kept_bytes;
    std::uint32_t first_row;
    std::uint32_t rows;
    std::uint32_t first_column;
    std::uint32_t columns;
};

struct compared_planes {
    std::size_t bytes;  // compared at the start of every frame
    int count;          // planes measured: 1 (Y) or 3 (Y, U, V)
    plane_span planes[3];
    int sample_bytes;  // 1, or 2 for 16-bit little-endian words
    int sample_shift;  // bits below a sample in its word
    int v_first;       // semi-planar: 1 where V comes before U in each pair
    sample_order order;
    bool windowed;  // a window of each plane alone is compared
    // Each plane's samples with a halved dimension rounded down, as AOM's
    // test conditions count them for a frame's cap; 0 where not known.
    std::uint64_t halved_down[3];
};

// The psnr tool's: the luma plane, or in multiplex mode the odd bytes of the
// frame rounded down to even bytes, divided by width * height either way.
compared_planes tool_planes(const frame_geometry& geometry);

// Y alone, or Y, U and V where the format has chroma and all are asked for.
compared_planes format_planes(const pixel_format& format, bool all_planes);

// Sets halved_down for a width x height picture in the layout.
void keep_halved_down(compared_planes& planes, chroma_layout layout, std::uint32_t width,
                      std::uint32_t height);

// Adds the squared differences of compared bytes [offset, offset + length)
// of a frame to each plane's sum; offset and length are whole samples, and
// a multiple of 4 where a packed frame goes on after them.
void add_plane_sse(std::uint64_t (&sse)[3], const std::uint8_t* source,
                   const std::uint8_t* distorted, std::size_t offset, std::size_t length,
                   const compared_planes& planes);
