/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * psnr_frames: the PSNR of every frame pair, as CSV, through libpsnr.
 *
 *   psnr_frames x y <YUV format> <src> <dst> [multiplex]
 *
 * takes the psnr tool's arguments and prints "frame,sse,psnr", then one
 * line per frame pair: its index from 0, its sum of squared errors and its
 * PSNR with six decimals. The mean of the last column is psnr's figure.
 * Build: cc psnr_frames.c $(pkg-config --cflags --libs psnr)
 */
#include <fcntl.h>
#include <inttypes.h>
#include <psnr/psnr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void print_frame(void *user, uint64_t index, uint64_t sse, uint64_t samples, double psnr)
{
    (void)user;
    (void)samples;
    printf("%" PRIu64 ",%" PRIu64 ",%.6f\n", index, sse, psnr);
}

static const char *message(psnr_status status)
{
    switch (status) {
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
        return "invalid width or height";
    case PSNR_INVALID_FORMAT:
        return "invalid YUV format";
    case PSNR_OUT_OF_MEMORY:
        return "not enough memory";
    case PSNR_SOURCE_READ_ERROR:
        return "error reading the source";
    case PSNR_DISTORTED_READ_ERROR:
        return "error reading the distorted input";
    default:
        return "invalid argument";
    }
}

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: psnr_frames x y <YUV format> <src> <dst> [multiplex]\n");
        return 1;
    }
    psnr_geometry geometry;
    psnr_status status = psnr_make_geometry(
        (uint32_t)strtoul(argv[1], NULL, 10), (uint32_t)strtoul(argv[2], NULL, 10),
        (int32_t)strtoul(argv[3], NULL, 10), argc == 7 && strcmp(argv[6], "multiplex") == 0,
        &geometry);
    int source = open(argv[4], O_RDONLY);
    int distorted = open(argv[5], O_RDONLY);
    if (source < 0 || distorted < 0) {
        fprintf(stderr, "psnr_frames: cannot open %s\n", source < 0 ? argv[4] : argv[5]);
        return 1;
    }
    if (status == PSNR_OK) {
        psnr_options options = PSNR_OPTIONS_INIT;
        options.on_frame = print_frame;
        printf("frame,sse,psnr\n");
        status = psnr_measure_fds(source, distorted, &geometry, &options, NULL, NULL);
    }
    if (status != PSNR_OK) {
        fprintf(stderr, "psnr_frames: %s\n", message(status));
        return 1;
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
