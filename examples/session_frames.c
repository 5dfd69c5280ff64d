/* SPDX-License-Identifier: BSD-2-Clause */
/*
 * session_frames: every frame's PSNR of every plane through a libpsnr
 * session, from frames laid out in memory as a decoder lays them out:
 * each plane's rows padded to 64 bytes, as ffmpeg's frames are.
 *
 *   session_frames WxH PIXEL_FORMAT SOURCE DISTORTED
 *
 * reads raw frames of PIXEL_FORMAT (ffmpeg's name) from both files and
 * prints "frame,sse_y,psnr_y,sse_u,psnr_u,sse_v,psnr_v" (Y alone for gray)
 * and a row per frame pair, as psnr-report --planes yuv prints them.
 * Build: cc session_frames.c $(pkg-config --cflags --libs psnr)
 */
#include <inttypes.h>
#include <psnr/psnr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ROW_ALIGNMENT 64

/* A frame as a decoder holds it: its planes apart, rows padded. */
struct frame {
    unsigned char *planes[3];
    psnr_plane views[3];
};

static int is_packed(const psnr_format *format)
{
    return format->layout == PSNR_LAYOUT_UYVY || format->layout == PSNR_LAYOUT_YUYV;
}

static int is_semi_planar(const psnr_format *format)
{
    return format->layout == PSNR_LAYOUT_NV12 || format->layout == PSNR_LAYOUT_NV21;
}

/* Packed frames lie in one plane, semi-planar ones in two: luma, then U and
 * V in turn. */
static int plane_count(const psnr_format *format)
{
    return format->layout == PSNR_LAYOUT_GRAY || is_packed(format) ? 1
           : is_semi_planar(format)                                  ? 2
                                                                     : 3;
}

/* A plane's width in bytes and its height. */
static void plane_size(const psnr_format *format, int plane, size_t *row, size_t *height)
{
    const size_t sample = format->bit_depth > 8 ? 2 : 1;
    size_t width = format->width;
    *height = format->height;
    if (is_packed(format)) {
        width *= 2;
    } else if (plane > 0 && format->layout != PSNR_LAYOUT_444) {
        width = (width + 1) / 2 * (is_semi_planar(format) ? 2 : 1);
        if (format->layout != PSNR_LAYOUT_422) {
            *height = (*height + 1) / 2;
        }
    }
    *row = width * sample;
}

static int allocate(struct frame *frame, const psnr_format *format)
{
    for (int p = 0; p < plane_count(format); ++p) {
        size_t row, height;
        plane_size(format, p, &row, &height);
        const size_t stride = (row + ROW_ALIGNMENT - 1) / ROW_ALIGNMENT * ROW_ALIGNMENT;
        frame->planes[p] = malloc(stride * height);
        if (frame->planes[p] == NULL) {
            return 0;
        }
        frame->views[p].data = frame->planes[p];
        frame->views[p].stride = (ptrdiff_t)stride;
        frame->views[p].step = 0;
    }
    return 1;
}

/* Reads the next frame's planes row by row; 0 at the end of the file. */
static int read_frame(FILE *in, struct frame *frame, const psnr_format *format)
{
    for (int p = 0; p < plane_count(format); ++p) {
        size_t row, height;
        plane_size(format, p, &row, &height);
        for (size_t r = 0; r < height; ++r) {
            if (fread(frame->planes[p] + r * (size_t)frame->views[p].stride, 1, row, in) != row) {
                return 0;
            }
        }
    }
    return 1;
}

int main(int argc, char **argv)
{
    psnr_format format;
    unsigned width = 0, height = 0;
    if (argc != 5 || sscanf(argv[1], "%ux%u", &width, &height) != 2 ||
        psnr_format_from_name(argv[2], width, height, &format) != PSNR_OK) {
        fprintf(stderr, "usage: session_frames WxH PIXEL_FORMAT SOURCE DISTORTED\n");
        return 1;
    }
    FILE *inputs[2] = {fopen(argv[3], "rb"), fopen(argv[4], "rb")};
    struct frame frames[2];
    memset(frames, 0, sizeof frames);
    psnr_options options = PSNR_OPTIONS_INIT;
    options.planes = PSNR_PLANES_YUV;
    psnr_session *session = NULL;
    if (inputs[0] == NULL || inputs[1] == NULL || !allocate(&frames[0], &format) ||
        !allocate(&frames[1], &format) || psnr_session_open(&format, &options, &session) != PSNR_OK) {
        fprintf(stderr, "session_frames: cannot open the inputs or allocate frames\n");
        return 1;
    }
    const int planes = format.layout == PSNR_LAYOUT_GRAY ? 1 : 3;
    printf(planes == 3 ? "frame,sse_y,psnr_y,sse_u,psnr_u,sse_v,psnr_v\n" : "frame,sse_y,psnr_y\n");
    psnr_frame_values values;
    while (read_frame(inputs[0], &frames[0], &format) && read_frame(inputs[1], &frames[1], &format) &&
           psnr_session_add(session, frames[0].views, frames[1].views, &values) == PSNR_OK) {
        const psnr_plane_values each[3] = {values.y, values.u, values.v};
        printf("%" PRIu64, values.index);
        for (int p = 0; p < planes; ++p) {
            printf(",%" PRIu64 ",%.6f", each[p].sse, each[p].psnr);
        }
        printf("\n");
    }
    psnr_summary summary = PSNR_SUMMARY_INIT;
    psnr_session_summary(session, &summary);
    fprintf(stderr, "session_frames: %" PRIu64 " frames, luma mean %.6f\n", summary.frames, summary.y.mean);
    psnr_session_close(session);
    for (int side = 0; side < 2; ++side) {
        fclose(inputs[side]);
        for (int p = 0; p < 3; ++p) {
            free(frames[side].planes[p]);
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
