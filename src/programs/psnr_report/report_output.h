// SPDX-License-Identifier: BSD-2-Clause
// psnr-report's standard output: one CSV row per frame under a header row,
// or one JSON document of the frames and the summary. PSNR values have six
// decimals; infinity is "inf" (a string in JSON, which has no number for it).
#pragma once

#include <cstdio>
#include <psnr/psnr.h>
#include <vector>

#include "report_options.h"

// False where the output could not be written.
bool write_report(std::FILE* out, report_output output, int planes,
                  const std::vector<psnr_frame_values>& frames, const psnr_summary& summary);
