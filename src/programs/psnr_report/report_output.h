// SPDX-License-Identifier: BSD-2-Clause
// psnr-report's standard output, written as frames finish so that a long
// run holds no frame's values: one CSV row per frame under a header row,
// one JSON document of the frames and the summary, ffmpeg's stats_file
// lines and the line it logs at the end, or libvmaf's log, which opens
// with the run's speed and so holds its frames. Values are written as
// libpsnr writes a figure (six decimals, or inf; a string in JSON, which has
// no number for it), and the summary holds every figure the library names.
#pragma once

#include <chrono>
#include <cstdio>
#include <psnr/psnr.h>
#include <string>

#include "decoding/decoded_measurement.h"
#include "report_options.h"

struct report_writer {
    std::FILE* out;
    report_output output;
    // Where frames wait, as they are, until the run ends: nothing reaches
    // the output of a run that fails, and rows name their source frames
    // where any pair's differ. Null: rows are written as frames finish.
    std::FILE* held = nullptr;
    int planes = 0;                    // known from the first frame, or the summary
    int write_error = 0;               // errno of the first write that failed
    std::FILE* summary_out = nullptr;  // --summary's file, or null
    int summary_error = 0;             // errno of its write, where it failed
    bool source_frames = false;        // a held frame's source frame is not its own
    bool any_frame = false;            // a frame's entry written
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// A text the library writes, as a string.
template <typename writer>
std::string library_text(const writer& write)
{
    std::string text(write(nullptr, 0), '\0');
    (void)write(text.data(), text.size() + 1);
    return text;
}

// Whether the output's frames wait for the run's end whatever the run.
bool holds_frames(report_output output);

void write_frame(report_writer& writer, const psnr_frame_values& frame);

// Ends the output: the held frames' rows, then the summary, in JSON with
// what each decoded input was (inputs: NULL for raw and Y4M) and what
// aligning frames found; false, with write_error set, where any of it could
// not be written.
bool finish_report(report_writer& writer, const psnr_summary& summary, const decoded_input* inputs);
