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

#include <cstring>

#include "frames/frame_psnr.h"
#include "kernels/squared_error_kernels.h"

// What a least-work program compares of 4:2:0 frames: the luma plane
// (planar), the odd bytes (multiplex), or every plane, of 8-bit samples
// (planes) or of 16-bit ones (planes16).
struct least_work_frames {
    std::size_t luma;
    std::size_t frame;     // bytes
    std::size_t compared;  // bytes at the start of each frame
    bool odd_bytes;
    bool words;
};

inline least_work_frames frames_of(const char* width, const char* height, const char* mode)
{
    const std::size_t luma = std::strtoul(width, nullptr, 10) * std::strtoul(height, nullptr, 10);
    const bool words = std::strcmp(mode, "planes16") == 0;
    const std::size_t frame = luma * 3 / 2 * (words ? 2 : 1);
    if (std::strcmp(mode, "multiplex") == 0) {
        return {luma, frame, frame & ~std::size_t{1}, true, false};
    }
    return {luma, frame, std::strncmp(mode, "planes", 6) == 0 ? frame : luma, false, words};
}

// The sum over bytes [0, length) of a frame's compared range.
inline std::uint64_t least_work_sse(const squared_error_kernel& kernel, const least_work_frames& f,
                                    const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    if (f.odd_bytes) {
        return kernel.odd_bytes(a, b, length / 2);
    }
    return f.words ? kernel.words(a, b, length / 2) : kernel.contiguous(a, b, length);
}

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
