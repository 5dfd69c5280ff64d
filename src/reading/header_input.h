// SPDX-License-Identifier: BSD-2-Clause
// A container's header taken off the first bytes an input carries: checked
// against the frames measured, or, where no format was given, taken as
// theirs. No threads here.
#pragma once

#include <string>

#include "reading/measure_status.h"
#include "reading/reading_plan.h"
#include "reading/stream_source.h"

// Takes a container's header out of the carry, if the input starts with
// one; the bytes after it stay there, and `line` keeps the header's words.
// A raw input keeps every byte read.
measure_status read_header(stream_source& source, measured_frames& frames, std::string& line,
                           int side);
