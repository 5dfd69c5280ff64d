// Luma PSNR of two raw YUV sequences, frame pair by frame pair.
#pragma once

#include <cstdint>
#include <span>

#include "frame_geometry.h"

enum class measure_status { ok, out_of_memory, source_read_error, distorted_read_error };

// Compares whole frame pairs until either input has no whole frame left and
// stores the mean frame PSNR (0.0 when no pair was compared). A regular file
// is mapped from its current offset, which stays as it is; anything else is
// read forward. Both descriptors are left open. While it runs, a SIGBUS
// handler guards the maps against files that shrink, and the caller's
// handler is put back afterwards.
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 double& average_psnr);

// Sum of squared differences over the geometry's sampling plan. Both frames
// hold at least geometry.frame_size bytes.
std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry);

// PSNR in decibels of a frame with this sum of squared differences; an
// identical frame counts as 0 dB.
double frame_psnr(std::uint64_t sse, std::int32_t luma_size);
