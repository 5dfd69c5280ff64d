// SPDX-License-Identifier: BSD-2-Clause
// A decoded frame as libpsnr measures it: its format by libpsnr's name, and
// its planes where the decoder holds them, or shifted to a common bit depth.
#pragma once

#include <cstdint>
#include <psnr/psnr.h>
#include <vector>

#include "decoding/frame_decoder.h"

// Gray, 4:2:0, 4:2:2 or 4:4:4 planes.
bool is_planar(const psnr_format& format);

// The frame's format as libpsnr names it; false for one it does not measure.
bool frame_format(const AVFrame* frame, psnr_format& format);

// The frame's planes as they lie, or shifted into `widened` where its
// samples have fewer bits than bit_depth.
void frame_planes(const AVFrame* frame, const psnr_format& format, int bit_depth,
                  std::vector<std::uint16_t> (&widened)[3], psnr_plane (&planes)[3]);
