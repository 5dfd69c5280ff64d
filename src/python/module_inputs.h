// SPDX-License-Identifier: BSD-2-Clause
// What psnr.measure reads: a path (str, bytes or os.PathLike), an open
// binary file or a descriptor, read from where it stands, or any other
// bytes-like object, whose bytes are copied into a memory file. Each becomes a descriptor and a
// name for messages.
#pragma once

#include <pybind11/pybind11.h>

struct measured_input {
    int fd = -1;
    bool owned = false;  // opened here, closed here
    pybind11::str name;  // as the caller named it: a path, "descriptor 3", "bytes"
};

// Opens or takes the input; raises OSError (FileNotFoundError, ...) naming
// it where it cannot be, and TypeError for any other object.
measured_input open_measured_input(const pybind11::object& input);

void close_measured_input(measured_input& input);
