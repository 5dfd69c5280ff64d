// SPDX-License-Identifier: BSD-2-Clause
#include "frames/strided_planes.h"

#include <cstring>

#include "kernels/squared_error_kernels.h"

namespace {

std::uint32_t read_sample(const std::uint8_t* at, int bytes)
{
    // The low byte comes first, as in a 16-bit little-endian word.
    return bytes == 1 ? at[0] : at[0] | std::uint32_t{at[1]} << 8;
}

// A row whose samples are not side by side, or lie in a word's high bits.
std::uint64_t stepped_row_sse(const plane_view& a, const plane_view& b, const std::uint8_t* x,
                              const std::uint8_t* y, std::uint32_t width, int bytes, int shift)
{
    std::uint64_t sum = 0;
    for (std::uint32_t i = 0; i < width; ++i) {
        // The shift drops the bits below a high-aligned sample, so p010le words compare as 10-bit
        // values.
        const std::uint32_t p = read_sample(x + i * a.step, bytes) >> shift;
        const std::uint32_t q = read_sample(y + i * b.step, bytes) >> shift;
        // The absolute difference taken in unsigned arithmetic is at most 65535, so its square
        // fits in 32 bits.
        const std::uint64_t d = p > q ? p - q : q - p;
        sum += d * d;
    }
    return sum;
}

std::uint64_t plane_sse(plane_view a, plane_view b, std::uint32_t width, std::uint32_t height,
                        int bytes, int shift)
{
    const squared_error_kernel& kernel = best_squared_error_kernel();
    const auto row = static_cast<std::ptrdiff_t>(width) * bytes;
    // A step of 0 says "side by side" for its own side only: the other side
    // may still be stepped.
    a.step = a.step == 0 ? bytes : a.step;
    // Each side is set apart from the other, so a side-by-side source can meet a stepped distorted
    // plane; in that case both sides take the stepped path.
    b.step = b.step == 0 ? bytes : b.step;
    // A shift needs each sample read and shifted, so high-aligned words never reach the kernels.
    const bool side_by_side = a.step == bytes && b.step == bytes && shift == 0;
    // When both strides equal a row's bytes there is no padding between rows, so the whole plane
    // is one run of bytes and takes one kernel call.
    if (side_by_side && a.stride == row && b.stride == row) {
        width *= height;  // one row as long as the plane
        height = 1;
    }
    std::uint64_t sum = 0;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* x = a.data + static_cast<std::ptrdiff_t>(r) * a.stride;
        const std::uint8_t* y = b.data + static_cast<std::ptrdiff_t>(r) * b.stride;
        if (!side_by_side) {
            sum += stepped_row_sse(a, b, x, y, width, bytes, shift);
        } else {
            // One-byte samples go to the kernel's contiguous routine and two-byte words to its
            // words routine, each given the number of samples.
            sum += bytes == 1 ? kernel.contiguous(x, y, width) : kernel.words(x, y, width);
        }
    }
    return sum;
}

// The first or second sample of each pair of a semi-planar chroma plane.
plane_view pair_member(const plane_view& pairs, bool second, int bytes)
{
    // With the pairs side by side, U and V each step over a whole pair: 2 bytes at 8 bits, 4 at
    // 16. The second member starts one sample in.
    const std::ptrdiff_t step = pairs.step == 0 ? std::ptrdiff_t{bytes} + bytes : pairs.step;
    return {pairs.data + (second ? bytes : 0), pairs.stride, step};
}

// A plane's view narrowed to its window.
plane_view window_of(const plane_view& plane, const plane_span& window, int bytes)
{
    // The column offset needs a byte step, so a step of 0 counts as one sample here. The view
    // keeps the step as given, and plane_sse reads 0 as side by side again.
    const std::ptrdiff_t step = plane.step == 0 ? bytes : plane.step;
    return {plane.data + static_cast<std::ptrdiff_t>(window.first_row) * plane.stride +
                static_cast<std::ptrdiff_t>(window.first_column) * step,
            plane.stride, plane.step};
}

}  // namespace

void add_strided_sse(std::uint64_t (&sse)[3], const plane_view (&source)[3],
                     const plane_view (&distorted)[3], const pixel_format& format,
                     const compared_planes& planes)
{
    if (is_packed(format.layout)) {
        // Rows of packed bytes: each summed as a packed frame of one row.
        compared_planes row_planes = planes;
        row_planes.windowed = false;
        const plane_span& window = planes.planes[0];
        const std::uint32_t first = planes.windowed ? window.first_row : 0;
        const std::uint32_t rows = planes.windowed ? window.rows : format.height;
        // In a window, each row starts skip_bytes in and keeps kept_bytes; without one, the whole
        // row of two bytes a pixel is kept.
        const std::size_t skip = planes.windowed ? window.skip_bytes : 0;
        const std::size_t row = planes.windowed ? window.kept_bytes : std::size_t{format.width} * 2;
        for (std::uint32_t r = first; r < first + rows; ++r) {
            add_plane_sse(
                sse, source[0].data + static_cast<std::ptrdiff_t>(r) * source[0].stride + skip,
                distorted[0].data + static_cast<std::ptrdiff_t>(r) * distorted[0].stride + skip, 0,
                row, row_planes);
        }
        return;
    }
    const plane_extent chroma = chroma_extent(format);
    const int bytes = planes.sample_bytes;
    for (int p = 0; p < planes.count; ++p) {
        std::uint32_t width = p == 0 ? format.width : chroma.width;
        std::uint32_t height = p == 0 ? format.height : chroma.height;
        plane_view a = source[p];
        plane_view b = distorted[p];
        if (p > 0 && is_semi_planar(format.layout)) {
            // Plane 1 holds both: U and V are every other sample of it, its
            // step the one from a pair to the next.
            a = pair_member(source[1], p - 1 != planes.v_first, bytes);
            b = pair_member(distorted[1], p - 1 != planes.v_first, bytes);
        }
        if (planes.windowed) {
            const plane_span& window = planes.planes[p];
            a = window_of(a, window, bytes);
            b = window_of(b, window, bytes);
            // The window's own columns and rows replace the plane's size.
            width = window.columns;
            height = window.rows;
        }
        // Added to rather than set, so sse accumulates across calls.
        sse[p] += plane_sse(a, b, width, height, bytes, planes.sample_shift);
    }
}

namespace {

// Rows of `width` units of `unit` bytes each, from wherever they lie.
void copy_plane(std::uint8_t* to, const plane_view& from, std::uint32_t width, std::uint32_t height,
                std::size_t unit)
{
    // Destination rows lie back to back with no padding, whatever the source stride.
    const std::size_t row = width * unit;
    const auto step = static_cast<std::ptrdiff_t>(unit);
    for (std::uint32_t r = 0; r < height; ++r, to += row) {
        const std::uint8_t* at = from.data + static_cast<std::ptrdiff_t>(r) * from.stride;
        // A step of one unit is the same as side by side, so a whole row is copied in one call.
        if (from.step == 0 || from.step == step) {
            std::memcpy(to, at, row);
            continue;
        }
        for (std::uint32_t i = 0; i < width; ++i) {
            // Otherwise the row is copied unit by unit; for a semi-planar chroma row, the unit is
            // a whole U V pair.
            std::memcpy(to + i * unit, at + static_cast<std::ptrdiff_t>(i) * from.step, unit);
        }
    }
}

}  // namespace

void copy_strided_frame(std::uint8_t* frame, const plane_view (&planes)[3],
                        const pixel_format& format, const compared_planes& measured)
{
    const auto bytes = static_cast<std::size_t>(measured.sample_bytes);
    if (is_packed(format.layout)) {
        copy_plane(frame, planes[0], format.width * 2, format.height, 1);
        return;
    }
    copy_plane(frame, planes[0], format.width, format.height, bytes);
    // A luma-only measurement copies Y alone, leaving the chroma part of frame as it was.
    if (measured.count == 1) {
        return;
    }
    const plane_extent chroma = chroma_extent(format);
    const std::size_t luma_bytes = static_cast<std::size_t>(format.width) * format.height * bytes;
    std::uint8_t* const first_chroma = frame + luma_bytes;
    if (is_semi_planar(format.layout)) {
        // One interleaved plane with units of 2 * bytes, so the U V pairs land side by side.
        copy_plane(first_chroma, planes[1], chroma.width, chroma.height, 2 * bytes);
        return;
    }
    const std::size_t chroma_bytes = std::size_t{chroma.width} * chroma.height * bytes;
    copy_plane(first_chroma, planes[1], chroma.width, chroma.height, bytes);
    // V follows U: for 1920 x 1080 8-bit 4:2:0, U starts at byte 2073600 and V 518400 bytes after
    // it.
    copy_plane(first_chroma + chroma_bytes, planes[2], chroma.width, chroma.height, bytes);
}
