// SPDX-License-Identifier: BSD-2-Clause
// Whether each input is raw frames or in a container (containers/), found
// from its first bytes, and the run's plan fitted to what a container's
// header says. A stream's first bytes are read into its source's carry and
// handed on from there. A framed file whose first lead is bare is read by
// position, its leads checked as its frames are read; any other framed
// input is read as a stream.
#pragma once

#include <string>

#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/stream_source.h"

// Each input's header line, empty for raw frames, and the input whose
// header was refused, -1 for none.
struct input_headers {
    std::string lines[2];
    int refused = -1;
};

// Reads the source's header, then the distorted input's, and checks each
// against the frames the plan expects, or, where it was given no format,
// takes the first header's for both; sources[side] becomes the source of a
// stream side. Both must outlive the run.
measure_status read_input_layouts(reading_plan& plan, stream_source (&sources)[2],
                                  input_headers& headers);

// After a framed file read by position turned out to have a lead with
// parameters where frame `from` begins: every input is read on from that
// frame, each framed file read by position as a stream. False when memory
// for that cannot be had.
bool read_framed_files_as_streams(reading_plan& plan, stream_source (&sources)[2],
                                  std::int64_t from);
