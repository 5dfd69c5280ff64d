// SPDX-License-Identifier: BSD-2-Clause
// The C interface's way to open an input, the one every front end uses.
#include <psnr/psnr.h>

#include <cerrno>

#include "platform/input_opening.h"

int psnr_open_input(const char* path, int dash_reads_standard_input)
{
    return path == nullptr ? -EFAULT : open_input(path, dash_reads_standard_input != 0);
}
