// SPDX-License-Identifier: BSD-2-Clause
// How an input is told apart: its first bytes Y4M's signature or not, read
// without taking them, so that whoever reads it next reads it from its
// start.
#pragma once

enum class input_start {
    y4m,
    other,       // to be decoded
    untold,      // a stream whose first bytes cannot be read without taking them
    unreadable,  // errno says why
};

// A regular file is read by position and a pipe's bytes copied without
// taking them (Linux); any other stream is untold.
input_start tell_input_start(int fd);

// True where a pair is decoded: either input starts otherwise than Y4M.
// Untold inputs are left to libpsnr, which reads raw YUV and Y4M from them.
bool decodes_pair(const input_start (&starts)[2]);
