// SPDX-License-Identifier: BSD-2-Clause
#include "frames/frame_window.h"

namespace {

// Columns and rows of luma to one of chroma, across and down.
void subsampling(const pixel_format& format, std::uint32_t& across, std::uint32_t& down)
{
    const plane_extent chroma = chroma_extent(format);
    // A chroma plane narrower or shorter than luma is taken as halved that way; a zero extent, as
    // in gray, leaves 1.
    across = chroma.width != 0 && chroma.width < format.width ? 2 : 1;
    down = chroma.height != 0 && chroma.height < format.height ? 2 : 1;
    if (is_packed(format.layout)) {
        // Each pair of columns of a packed frame shares one U and one V, so x must be even.
        across = 2;
    }
}

std::uint32_t rounded_up(std::uint32_t value, std::uint32_t by)
{
    // Rounds up only for a by of 1 or 2, the values subsampling gives: 1921 by 2 gives 960 + 1 =
    // 961.
    return value / by + value % by;
}

}  // namespace

bool window_fits(const pixel_format& format, const frame_window& window)
{
    // A zero width means the whole frame, which always fits.
    if (window.width == 0) {
        return true;
    }
    std::uint32_t across = 1;
    std::uint32_t down = 1;
    subsampling(format, across, down);
    // Bounds are compared by subtraction, so x + width cannot wrap.
    return window.height > 0 && window.x <= format.width &&
           window.width <= format.width - window.x && window.y <= format.height &&
           window.height <= format.height - window.y && window.x % across == 0 &&
           window.y % down == 0 && (!is_packed(format.layout) || window.width % 2 == 0);
}

void keep_window(compared_planes& planes, const pixel_format& format, const frame_window& window)
{
    if (window.width == 0) {
        return;
    }
    std::uint32_t across = 1;
    std::uint32_t down = 1;
    subsampling(format, across, down);
    const auto bytes = static_cast<std::size_t>(planes.sample_bytes);
    planes.windowed = true;
    keep_halved_down(planes, format.layout, window.width, window.height);
    // All three spans are set whatever the count; in a packed frame every plane keeps the luma
    // grid, with by_x and by_y of 1.
    for (int p = 0; p < 3; ++p) {
        plane_span& plane = planes.planes[p];
        const bool chroma = p > 0 && !is_packed(format.layout);
        const std::uint32_t by_x = chroma ? across : 1;
        const std::uint32_t by_y = chroma ? down : 1;
        const std::uint32_t width = rounded_up(format.width, by_x);
        const std::uint32_t kept = rounded_up(window.width, by_x);
        // Packed frames and semi-planar chroma hold two samples per column.
        const std::size_t per_column =
            is_packed(format.layout) || (chroma && planes.order == sample_order::semi_planar) ? 2
                                                                                              : 1;
        // For a 1920x1088 4:2:0 frame and a 1920x1080 window at 0,0, each chroma plane gets
        // row_bytes 960, 540 rows and 518400 samples; semi-planar chroma doubles the bytes to
        // 1920.
        plane.row_bytes = width * per_column * bytes;
        plane.skip_bytes = window.x / by_x * per_column * bytes;
        plane.kept_bytes = kept * per_column * bytes;
        plane.first_row = window.y / by_y;
        plane.rows = rounded_up(window.height, by_y);
        plane.first_column = window.x / by_x;
        plane.columns = kept;
        plane.samples = std::uint64_t{kept} * plane.rows;
        if (is_packed(format.layout) && p > 0) {
            // Each chroma plane of a packed frame has one sample per pair of columns, so half the
            // window width.
            plane.samples = std::uint64_t{window.width / 2} * plane.rows;
        }
    }
}
