// SPDX-License-Identifier: BSD-2-Clause
#include "frames/strided_planes.h"

#include "kernels/squared_error_kernels.h"

namespace {

std::uint32_t read_sample(const std::uint8_t* at, int bytes)
{
    return bytes == 1 ? at[0] : at[0] | std::uint32_t{at[1]} << 8;
}

// A row whose samples are not side by side.
std::uint64_t stepped_row_sse(const plane_view& a, const plane_view& b, const std::uint8_t* x,
                              const std::uint8_t* y, std::uint32_t width, int bytes)
{
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint32_t p = read_sample(x + i * a.step, bytes);
        const std::uint32_t q = read_sample(y + i * b.step, bytes);
        const std::uint64_t d = p > q ? p - q : q - p;
        sum += d * d;
    }
    return sum;
}

std::uint64_t plane_sse(plane_view a, plane_view b, std::uint32_t width, std::uint32_t height,
                        int bytes)
{
    const squared_error_kernel& kernel = best_squared_error_kernel();
    const auto row = static_cast<std::ptrdiff_t>(width) * bytes;
    // A step of 0 says "side by side" for its own side only: the other side
    // may still be stepped.
    a.step = a.step == 0 ? bytes : a.step;
    b.step = b.step == 0 ? bytes : b.step;
    const bool side_by_side = a.step == bytes && b.step == bytes;
    if (side_by_side && a.stride == row && b.stride == row) {
        width *= height;  // one row as long as the plane
        height = 1;
    }
    std::uint64_t sum = 0;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* x = a.data + static_cast<std::ptrdiff_t>(r) * a.stride;
        const std::uint8_t* y = b.data + static_cast<std::ptrdiff_t>(r) * b.stride;
        if (!side_by_side) {
            sum += stepped_row_sse(a, b, x, y, width, bytes);
        } else {
            sum += bytes == 1 ? kernel.contiguous(x, y, width) : kernel.words(x, y, width);
        }
    }
    return sum;
}

}  // namespace

void add_strided_sse(std::uint64_t (&sse)[3], const plane_view (&source)[3],
                     const plane_view (&distorted)[3], const pixel_format& format,
                     const compared_planes& planes)
{
    if (format.layout == chroma_layout::uyvy) {
        // Rows of U Y V Y bytes: each summed as a packed frame of one row.
        const std::size_t row = std::size_t{format.width} * 2;
        for (std::uint32_t r = 0; r < format.height; ++r) {
            add_plane_sse(sse, source[0].data + static_cast<std::ptrdiff_t>(r) * source[0].stride,
                          distorted[0].data + static_cast<std::ptrdiff_t>(r) * distorted[0].stride,
                          0, row, planes);
        }
        return;
    }
    const plane_extent chroma = chroma_extent(format);
    for (int p = 0; p < planes.count; ++p) {
        const std::uint32_t width = p == 0 ? format.width : chroma.width;
        const std::uint32_t height = p == 0 ? format.height : chroma.height;
        sse[p] += plane_sse(source[p], distorted[p], width, height, planes.sample_bytes);
    }
}
