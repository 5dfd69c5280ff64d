// SPDX-License-Identifier: BSD-2-Clause
// A window of every frame, such as the 1920x1080 picture of a 1920x1088
// coded frame: which rows of each plane, and which bytes of each row, are
// compared. No I/O here.
#pragma once

#include <cstdint>

#include "frames/compared_planes.h"
#include "frames/pixel_format.h"

// width x height samples from column x, row y; a width of 0: every sample.
struct frame_window {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t x;
    std::uint32_t y;
};

// True where the window lies within the frame, starts on a column (row)
// that has its own chroma where chroma is subsampled across (down), and
// keeps whole pairs of a packed frame.
bool window_fits(const pixel_format& format, const frame_window& window);

// Narrows planes made for the whole frame to a window that fits it.
void keep_window(compared_planes& planes, const pixel_format& format, const frame_window& window);
