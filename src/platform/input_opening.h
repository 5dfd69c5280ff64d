// SPDX-License-Identifier: BSD-2-Clause
// An input opened for measuring, the one way every front end opens one.
#pragma once

// The descriptor of path opened for reading, or a negative errno: -EISDIR
// for a directory, -EBADF for "-" (where it means standard input) while
// standard input is closed. The descriptor is never 0, 1 or 2: opened
// while a standard stream is closed, an input would otherwise take its
// number and be read again as that stream. It is closed on exec.
int open_input(const char* path, bool dash_reads_standard_input);
