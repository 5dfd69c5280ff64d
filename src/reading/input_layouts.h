// SPDX-License-Identifier: BSD-2-Clause
// Whether each input is raw YUV or Y4M, found from its first bytes, and the
// run's plan fitted to what a Y4M header says. A stream's first bytes are
// read into its source's carry and handed on from there. A Y4M file whose
// first frame line is bare is read by position, its lines checked as its
// frames are read; any other Y4M input is read as a stream.
#pragma once

#include <string>

#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/stream_source.h"

// Each input's Y4M header line, empty for a raw input, and the input whose
// header was refused, -1 for none.
struct y4m_headers {
    std::string lines[2];
    int refused = -1;
};

// Reads the source's header, then the distorted input's, and checks each
// against the frames the plan expects, or, where it was given no format,
// takes the first header's for both; sources[side] becomes the source of a
// stream side. Both must outlive the run.
measure_status read_input_layouts(reading_plan& plan, stream_source (&sources)[2],
                                  y4m_headers& headers);

// After a Y4M file read by position turned out to have a frame line with
// parameters where frame `from` begins: every input is read on from that
// frame, each Y4M file read by position as a stream. False when memory for
// that cannot be had.
bool read_y4m_files_as_streams(reading_plan& plan, stream_source (&sources)[2], std::int64_t from);
