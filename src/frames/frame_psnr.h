// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic of one frame pair: the sum of squared differences over the
// sampling plan, and the frame's PSNR. No input is read here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frames/frame_geometry.h"

// Sum of squared differences over the compared positions among `length`
// bytes of a frame that start at an even position.
std::uint64_t range_sse(const std::uint8_t* source, const std::uint8_t* distorted,
                        std::size_t length, const frame_geometry& geometry);

// Sum of squared differences over the geometry's sampling plan. Both frames
// hold at least geometry.frame_size bytes.
std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry);

// PSNR in decibels of a frame with this sum of squared differences; an
// identical frame counts as 0 dB.
double frame_psnr(std::uint64_t sse, std::int32_t luma_size);
