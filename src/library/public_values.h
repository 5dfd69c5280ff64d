// SPDX-License-Identifier: BSD-2-Clause
// The C interface's values read and written: options as the caller's
// version of the header gave them, pixel formats, outcomes, frame values
// and summaries.
#pragma once

#include <cstdint>
#include <psnr/psnr.h>

#include "frames/compared_planes.h"
#include "frames/frame_alignment.h"
#include "frames/frame_psnr.h"
#include "frames/pixel_format.h"
#include "frames/run_statistics.h"
#include "frames/value_log.h"
#include "reading/measure_status.h"
#include "reading/reading_plan.h"

// Options as this version reads them, every field that a caller's older
// struct lacks at its default; false for a struct no version knows, or a
// value none does.
bool read_options(const psnr_options* given, psnr_options& options, file_access& access);

// False, and the status to return, for a format psnr_format_from_name would
// refuse or a null pointer.
bool read_format(const psnr_format* given, pixel_format& format, psnr_status& status);
psnr_format public_format(const pixel_format& format);

// The peak and identical rule the options give, or their convention's.
psnr_rule rule_of(const psnr_options& options, std::int32_t bit_depth);

// The widest window the align option searches.
inline constexpr std::uint32_t most_align_window = 1000;
// The most frames skipped or compared that options may ask for: no run
// reaches it, and sums of such counts cannot wrap.
inline constexpr std::uint64_t most_frame_count = std::uint64_t{1} << 62;

// Which source frame each distorted frame is compared with.
alignment_plan alignment_of(const psnr_options& options);

// The window of every frame that options crop to.
frame_window window_of(const psnr_options& options);

psnr_status status_of(measure_status status);

psnr_frame_values public_values(std::uint64_t index, std::uint64_t source_frame,
                                const frame_value& value, const compared_planes& planes);

// Writes the run's summary into as much of *summary as its size covers;
// false where that is less than its size field.
bool write_summary(psnr_summary* summary, const psnr_summary& full);
// The run's summary; false where the memory its statistics need cannot be
// had, or a frame's values were lost for want of it.
bool summary_of(const run_statistics& run, const value_log& log, const compared_planes& planes,
                const psnr_rule& rule, const pixel_format& format,
                const alignment_record& alignment, std::int32_t convention, psnr_summary& summary);
