// SPDX-License-Identifier: BSD-2-Clause
// psnr-report's command line: options in any order before and after the
// two inputs, each as "--name value" or "--name=value", "--" ending them.
#pragma once

#include <psnr/psnr.h>
#include <string>

enum class report_output { csv, json, ffmpeg, vmaf_json, vmaf_xml };

struct report_request {
    std::string inputs[2];      // "-" reads standard input
    bool format_given = false;  // --size and --pixel-format; else a Y4M header tells
    psnr_format format{};
    report_output output = report_output::csv;
    int bit_depth = 0;         // --bit-depth: decoded inputs compared at this many bits
    std::string summary_file;  // --summary: the summary as JSON there too
    bool strict = false;
    bool help = false;
    bool version = false;
    psnr_options options = PSNR_OPTIONS_INIT;
};

// Reads the arguments after the program's name; false with the problem, in
// words, for a usage error.
bool read_report_arguments(int count, char** arguments, report_request& request,
                           std::string& problem);

extern const char* const report_usage;
