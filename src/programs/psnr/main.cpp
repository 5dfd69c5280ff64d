// SPDX-License-Identifier: BSD-2-Clause
// psnr: mean luma PSNR of a distorted YUV sequence, raw or Y4M, against its source.
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include <psnr/psnr.h>

#include "command_line.h"

// Builds that test one way of reading files force it; psnr itself owns its
// process, so it may map files and takes whichever way costs less.
#ifndef PSNR_FILE_READING
#define PSNR_FILE_READING PSNR_READ_MEASURED
#endif

namespace {

constexpr std::string_view usage_text =
    "psnr x y <YUV format> <src.yuv> <dst.yuv> [multiplex]\n"
    "  x\t\tframe width\n"
    "  y\t\tframe height\n"
    "  YUV format\t420, 422, etc.\n"
    "  src.yuv\tsource video\n"
    "  dst.yuv\tdistorted video\n"
    "  [multiplex]\toptional\n";

// The run fails with status 1 either way; a message that cannot be written
// leaves nothing else to report.
int fail(std::string_view message)
{
    (void)std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!is_valid_argument_count(argc)) {
        (void)std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
        return 1;
    }
    // A directory counts as an input that cannot be opened; "-" is a file's
    // name here, as it always was.
    const int source_fd = psnr_open_input(argv[4], 0);
    if (source_fd < 0) {
        return fail(" Error opening sourcefile.\n");
    }
    const int distorted_fd = psnr_open_input(argv[5], 0);
    if (distorted_fd < 0) {
        return fail(" Error opening decodedfile.\n");
    }

    psnr_geometry geometry{};
    switch (
        read_geometry_arguments(argv[1], argv[2], argv[3], argc == 7 ? argv[6] : "", geometry)) {
    case argument_check::invalid_width_or_height:
        return fail(" Invalid width or height.\n");
    case argument_check::invalid_format:
        return fail(" Invalid YUV format.\n");
    case argument_check::ok:
        break;
    }

    psnr_options options = PSNR_OPTIONS_INIT;
    options.file_reading = PSNR_FILE_READING;
    double average_psnr = 0.0;
    switch (
        psnr_measure_fds(source_fd, distorted_fd, &geometry, &options, &average_psnr, nullptr)) {
    case PSNR_OUT_OF_MEMORY:
        return fail(" Not enough memory.\n");
    case PSNR_SOURCE_READ_ERROR:
        return fail(" Error reading sourcefile.\n");
    case PSNR_DISTORTED_READ_ERROR:
        return fail(" Error reading decodedfile.\n");
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
        return fail(" Invalid width or height.\n");
    case PSNR_INVALID_FORMAT:
    case PSNR_INVALID_ARGUMENT:  // not met: the geometry was checked, the inputs are open
    case PSNR_FORMAT_UNKNOWN:    // not met: a geometry is a format
    case PSNR_STOPPED:           // not met: psnr asks no stop
    case PSNR_INVALID_CROP:      // not met: psnr crops nothing
        return fail(" Invalid YUV format.\n");
    case PSNR_OK:
        break;
    }
    close(source_fd);
    close(distorted_fd);

    // A result that never reaches its reader must not look like success.
    if (std::printf("avgerage psnr:%lf\n", average_psnr) < 0 || std::fflush(stdout) != 0) {
        return fail(" Error writing result.\n");
    }
    return 0;
}
