// SPDX-License-Identifier: BSD-2-Clause
// How a measurement ends: the outcome every layer below the entry point
// returns, and the entry point turns into a message.
#pragma once

enum class measure_status {
    ok,
    out_of_memory,
    source_read_error,
    distorted_read_error,
    invalid_width_or_height,  // a header's size differs from the frames expected
    invalid_format,           // a header is damaged, names a layout not read, or differs
    format_unknown,           // no format given, and no input has a header to tell one
    stopped,                  // the caller asked the run to end
    window_outside,           // the window compared does not fit the frames a header names
};
