// SPDX-License-Identifier: BSD-2-Clause
// A frame's planes where they lie in memory, as a decoder or an array
// holds them: rows apart by a stride, samples apart by a step. Rows whose
// samples lie side by side are summed by the kernels, a row at a time or a
// plane at once; others sample by sample. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frames/compared_planes.h"
#include "frames/pixel_format.h"

struct plane_view {
    const std::uint8_t* data;
    std::ptrdiff_t stride;  // bytes from a row to the next
    std::ptrdiff_t step;    // bytes from a sample to the next; 0: side by side
};

// Adds each measured plane's squared differences of one frame pair to sse;
// packed frames lie in plane 0, semi-planar chroma in plane 1, whose step
// is the one from a U V pair to the next (0: pairs side by side).
void add_strided_sse(std::uint64_t (&sse)[3], const plane_view (&source)[3],
                     const plane_view (&distorted)[3], const pixel_format& format,
                     const compared_planes& planes);

// Writes the measured planes of a frame as a raw frame of the format lays
// them out (frame holds format_frame_bytes), so that it can be held after
// the planes are gone; planes not measured are left as they were.
void copy_strided_frame(std::uint8_t* frame, const plane_view (&planes)[3],
                        const pixel_format& format, const compared_planes& measured);
