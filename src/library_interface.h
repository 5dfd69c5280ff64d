// SPDX-License-Identifier: BSD-2-Clause
// The library's C interface (psnr/psnr.h) over the measurement: arguments
// checked, outcomes turned into psnr_status, each frame's value handed to
// the caller's callback. The tool measures through it too.
#pragma once

#include <psnr/psnr.h>

#include "frame_geometry.h"
#include "reading_plan.h"

// The command line's geometry as the library describes it.
psnr_geometry public_geometry(const frame_geometry& geometry);

// psnr_measure_fds with files read as `access` says, which the tool's test
// builds force.
psnr_status measure_fds_with_access(int source_fd, int distorted_fd, const psnr_geometry* geometry,
                                    const psnr_options* options, file_access access, double* mean,
                                    std::uint64_t* frame_count);
