// SPDX-License-Identifier: BSD-2-Clause
// Luma PSNR of two raw YUV sequences, frame pair by frame pair.
#pragma once

#include "frame_geometry.h"
#include "reading_plan.h"

enum class measure_status { ok, out_of_memory, source_read_error, distorted_read_error };

// Compares whole frame pairs until either input has no whole frame left and
// stores the mean frame PSNR (0.0 when no pair was compared). The outcome is
// that of reading source frame, distorted frame, and so on, in order: a read
// error counts only where that order meets it first. A regular file is read
// from its current offset, which stays as it is; anything else is read
// forward. Files are read by position or through maps as `access` says
// (measured: whichever costs less on these files). Both descriptors are left
// open.
measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 file_access access, double& average_psnr);

// The same with a plan made by make_reading_plan and perhaps changed, as
// tests do to run with one worker.
measure_status measure_with_plan(const reading_plan& plan, double& average_psnr);
