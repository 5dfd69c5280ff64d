// SPDX-License-Identifier: BSD-2-Clause
// psnr with the number of workers forced, so that a benchmark can show what
// more workers cost and bring on a machine with fewer processors.
// forced_workers WORKERS W H CODE SRC DST [multiplex]; prints psnr's line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "frames/frame_geometry.h"
#include "reading/psnr_measurement.h"

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fputs("usage: forced_workers WORKERS W H CODE SRC DST [multiplex]\n", stderr);
        return 1;
    }
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto code = static_cast<std::int32_t>(std::strtol(argv[4], nullptr, 10));
    const int source = open(argv[5], O_RDONLY);
    const int distorted = std::strcmp(argv[5], argv[6]) == 0 ? source : open(argv[6], O_RDONLY);
    if (width == 0 || height == 0 || source < 0 || distorted < 0) {
        std::perror("forced_workers");
        return 1;
    }
    const bool interleaved = argc > 7 && std::strcmp(argv[7], "multiplex") == 0;
    double average = 0.0;
    if (measure_sequences(source, distorted, make_frame_geometry(width, height, code, interleaved),
                          file_access::measured, average, std::atoi(argv[1])) != measure_status::ok) {
        std::fputs("forced_workers: the measurement failed\n", stderr);
        return 1;
    }
    std::printf("avgerage psnr:%lf\n", average);
    return 0;
}
