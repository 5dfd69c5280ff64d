// SPDX-License-Identifier: BSD-2-Clause
// psnr-report's standard output, written as frames finish so that a long
// run holds no frame's values: one CSV row per frame under a header row, or
// one JSON document of the frames and the summary. Values are written as
// libpsnr writes a figure (six decimals, or inf; a string in JSON, which has
// no number for it), and the summary holds every figure the library names.
#pragma once

#include <cstdio>
#include <psnr/psnr.h>

#include "decoding/decoded_measurement.h"
#include "report_options.h"

struct report_writer {
    std::FILE* out;
    report_output output;
    int planes = 0;       // known from the first frame, or the summary
    int write_error = 0;  // errno of the first write that failed
};

void write_frame(report_writer& writer, const psnr_frame_values& frame);

// Ends the output with the summary, in JSON with what each decoded input
// was (inputs: NULL for raw and Y4M); false, with write_error set, where
// any of it could not be written.
bool finish_report(report_writer& writer, const psnr_summary& summary, const decoded_input* inputs);

// Copies the rows held in `rows` to `out`; false with write_error set.
bool copy_rows(std::FILE* rows, std::FILE* out, int& write_error);
