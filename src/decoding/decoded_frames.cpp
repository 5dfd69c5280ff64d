// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/decoded_frames.h"

#include "decoding/ffmpeg_functions.h"

namespace {

// A plane's samples across and down.
void plane_extent(const psnr_format& format, int plane, std::uint32_t& width, std::uint32_t& height)
{
    width = format.width;
    height = format.height;
    if (plane > 0 && format.layout != PSNR_LAYOUT_444) {
        width = width / 2 + width % 2;
        height = format.layout == PSNR_LAYOUT_420 ? height / 2 + height % 2 : height;
    }
}

}  // namespace

bool is_planar(const psnr_format& format)
{
    return format.layout == PSNR_LAYOUT_GRAY || format.layout == PSNR_LAYOUT_420 ||
           format.layout == PSNR_LAYOUT_422 || format.layout == PSNR_LAYOUT_444;
}

// The frame's format as libpsnr names it; false for one it does not measure.
bool frame_format(const AVFrame* frame, psnr_format& format)
{
    const char* name = ff().av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    return name != nullptr &&
           psnr_format_from_name(name, static_cast<std::uint32_t>(frame->width),
                                 static_cast<std::uint32_t>(frame->height), &format) == PSNR_OK;
}

// The frame's planes as they lie, or shifted into `widened` where its
// samples have fewer bits than the run compares.
void frame_planes(const AVFrame* frame, const psnr_format& format, int bit_depth,
                  std::vector<std::uint16_t> (&widened)[3], psnr_plane (&planes)[3])
{
    for (int p = 0; p < 3; ++p) {
        planes[p] = {frame->data[p], frame->linesize[p], 0};
    }
    const int shift = bit_depth - format.bit_depth;
    if (shift == 0) {
        return;
    }
    const int count = format.layout == PSNR_LAYOUT_GRAY ? 1 : 3;
    for (int p = 0; p < count; ++p) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        plane_extent(format, p, width, height);
        std::vector<std::uint16_t>& out = widened[p];
        out.resize(std::size_t{width} * height);
        for (std::uint32_t r = 0; r < height; ++r) {
            const std::uint8_t* row = frame->data[p] + std::ptrdiff_t{frame->linesize[p]} * r;
            for (std::uint32_t i = 0; i < width; ++i) {
                out[std::size_t{r} * width + i] = static_cast<std::uint16_t>(row[i] << shift);
            }
        }
        planes[p] = {out.data(), static_cast<std::ptrdiff_t>(width) * 2, 0};
    }
}
