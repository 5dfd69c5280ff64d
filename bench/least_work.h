// SPDX-License-Identifier: BSD-2-Clause
// What the least-work programs share: opening an input, frames taken in turn
// by two threads, and the mean printed as psnr prints it, with the library's
// arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "frames/frame_psnr.h"

// Opens path for reading and gives its size; ends the program if it cannot.
inline int open_input(const char* path, std::size_t& size)
{
    const int fd = open(path, O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::perror(path);
        std::exit(1);
    }
    size = static_cast<std::size_t>(status.st_size);
    return fd;
}

// frame_sse(first, out) fills out[f] with the squared error of frames f =
// first, first + 2, ... below frames.
template <class Measure>
void print_mean_of_two_threads(std::size_t frames, std::int32_t luma_size, Measure frame_sse)
{
    std::vector<std::uint64_t> sse(frames);
    std::thread helper([&] { frame_sse(std::size_t{1}, sse); });
    frame_sse(std::size_t{0}, sse);
    helper.join();
    double sum = 0.0;
    for (const std::uint64_t value : sse) {
        sum += frame_psnr(value, luma_size);
    }
    std::printf("avgerage psnr:%lf\n", frames > 0 ? sum / double(frames) : 0.0);
}
