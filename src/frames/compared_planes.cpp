// SPDX-License-Identifier: BSD-2-Clause
#include "frames/compared_planes.h"

#include <algorithm>

#include "kernels/squared_error_kernels.h"
#include "kernels/squared_error_reference.h"

// Describes the compared range as a single luma plane holding every compared byte; where samples
// lie two bytes apart, the odd_bytes order reads one byte out of each pair.
compared_planes tool_planes(const frame_geometry& geometry)
{
    const auto luma = static_cast<std::uint64_t>(geometry.luma_size);
    compared_planes planes{compared_bytes(geometry), 1,     {}, 1, 0, 0,
                           sample_order::planar,     false, {}};
    planes.planes[0] = {0, planes.bytes, luma, 0, 0, 0, 0, 0, 0, 0};
    if (geometry.sample_step == 2) {
        planes.order = sample_order::odd_bytes;
    }
    return planes;
}

void keep_halved_down(compared_planes& planes, chroma_layout layout, std::uint32_t width,
                      std::uint32_t height)
{
    // Chroma counts taken from the rounded-down extent are kept apart from the ones the planes
    // use; U and V get the same count.
    const plane_extent chroma = chroma_extent_down(layout, width, height);
    const std::uint64_t luma = width;
    const std::uint64_t across = chroma.width;
    // For example, 5 by 3 gives 15 luma samples.
    planes.halved_down[0] = luma * height;
    planes.halved_down[1] = across * chroma.height;
    planes.halved_down[2] = planes.halved_down[1];
}

compared_planes format_planes(const pixel_format& format, bool all_planes)
{
    const int bytes = sample_bytes(format);
    // The chroma plane size comes from chroma_extent; for an 8-bit 4 by 4 frame with 2 by 2
    // chroma, that puts planes at offsets 0, 16 and 20.
    const std::uint64_t luma = std::uint64_t{format.width} * format.height;
    const plane_extent chroma = chroma_extent(format);
    const std::uint64_t chroma_samples = std::uint64_t{chroma.width} * chroma.height;
    // A gray layout has no chroma to measure even when all planes are asked for, so only luma is
    // counted.
    const bool chroma_measured = all_planes && format.layout != chroma_layout::gray;
    compared_planes planes{};
    planes.sample_bytes = bytes;
    planes.sample_shift = sample_shift(format);
    planes.v_first = format.layout == chroma_layout::nv21 ? 1 : 0;
    planes.count = chroma_measured ? 3 : 1;
    keep_halved_down(planes, format.layout, format.width, format.height);
    if (is_packed(format.layout)) {
        // Every byte is read: a packed frame's chroma lies among its luma.
        planes.bytes = static_cast<std::size_t>(2 * luma);
        planes.order = format.layout == chroma_layout::yuyv ? sample_order::yuyv
                       : chroma_measured                    ? sample_order::uyvy
                                                            : sample_order::odd_bytes;
        const std::uint64_t half = luma / 2;
        // All three spans cover the whole range, because add_plane_sse runs packed frames through
        // plane 0 alone and add_packed_sse separates the samples by their byte position.
        planes.planes[0] = {0, planes.bytes, luma, 0, 0, 0, 0, 0, 0, 0};
        planes.planes[1] = {0, planes.bytes, half, 0, 0, 0, 0, 0, 0, 0};
        planes.planes[2] = {0, planes.bytes, half, 0, 0, 0, 0, 0, 0, 0};
        return planes;
    }
    planes.order = is_semi_planar(format.layout) ? sample_order::semi_planar : sample_order::planar;
    const auto luma_bytes = static_cast<std::size_t>(luma) * static_cast<std::size_t>(bytes);
    const auto chroma_bytes =
        static_cast<std::size_t>(chroma_samples) * static_cast<std::size_t>(bytes);
    planes.planes[0] = {0, luma_bytes, luma, 0, 0, 0, 0, 0, 0, 0};
    planes.planes[1] = {luma_bytes, chroma_bytes, chroma_samples, 0, 0, 0, 0, 0, 0, 0};
    planes.planes[2] = {
        luma_bytes + chroma_bytes, chroma_bytes, chroma_samples, 0, 0, 0, 0, 0, 0, 0};
    if (planes.order == sample_order::semi_planar) {
        // U and V share one plane of both: each is told by its place in a pair.
        planes.planes[1] = {luma_bytes, 2 * chroma_bytes, chroma_samples, 0, 0, 0, 0, 0, 0, 0};
        planes.planes[2] = planes.planes[1];
    }
    // Without chroma, only the luma plane's bytes are read, for example 16 of the 24.
    planes.bytes = chroma_measured ? luma_bytes + 2 * chroma_bytes : luma_bytes;
    return planes;
}

namespace {

// Bytes [from, to) of plane p's span, read from a and b: samples side by
// side, or for semi-planar chroma U and V in turn, each told by its index.
void add_span_sse(std::uint64_t (&sse)[3], int p, const std::uint8_t* a, const std::uint8_t* b,
                  std::size_t from, std::size_t to, const compared_planes& planes)
{
    const squared_error_kernel& kernel = best_squared_error_kernel();
    const int bytes = planes.sample_bytes;
    const int shift = planes.sample_shift;
    // Sample counts are in samples rather than bytes, so 16-bit samples halve the count.
    const std::size_t count = (to - from) / static_cast<std::size_t>(bytes);
    if (p == 0 || planes.order == sample_order::planar) {
        // A nonzero shift means samples have to be shifted before comparing, which the reference
        // code handles; otherwise 8-bit samples go to the contiguous kernel and 16-bit samples to
        // the word kernel.
        sse[p] += shift != 0   ? spaced_samples_reference(a, b, count, bytes, bytes, shift)
                  : bytes == 1 ? kernel.contiguous(a, b, count)
                               : kernel.words(a, b, count);
        return;
    }
    // This gives the index, within the interleaved chroma plane, of the sample at `from`; a range
    // may begin on either U or V.
    const std::size_t first = (from - planes.planes[1].offset) / static_cast<std::size_t>(bytes);
    // u_at is where the first U sample lies in this range: 0 when the range starts on U, and 1
    // when it starts on V.
    const std::size_t u_at = (first + static_cast<std::size_t>(planes.v_first)) % 2;
    const std::size_t at = p == 1 ? u_at : 1 - u_at;
    const std::ptrdiff_t pair = std::ptrdiff_t{bytes} + bytes;
    if (at < count) {
        const std::size_t skipped = at * static_cast<std::size_t>(bytes);
        // Samples sit at at, at+2, and so on below count, which is (count - at + 1) / 2 of them;
        // with count 5 that is 3 for at 0 and 2 for at 1.
        sse[p] += spaced_samples_reference(a + skipped, b + skipped, (count - at + 1) / 2, pair,
                                           bytes, shift);
    }
}

// Bytes [0, length) from a multiple of 4 bytes into a packed frame.
void add_packed_sse(std::uint64_t (&sse)[3], const std::uint8_t* source,
                    const std::uint8_t* distorted, std::size_t length,
                    const compared_planes& planes)
{
    const squared_error_kernel& kernel = best_squared_error_kernel();
    switch (planes.order) {
    case sample_order::odd_bytes:
        // Samples sit in odd bytes, so length / 2 luma samples are read.
        sse[0] += kernel.odd_bytes(source, distorted, length / 2);
        return;
    case sample_order::uyvy:
        sse[0] += kernel.odd_bytes(source, distorted, length / 2);
        // In UYVY order every 4 bytes hold U at byte 0 and V at byte 2; for this to work, the
        // range has to start on a 4-byte boundary.
        sse[1] += fourth_bytes_reference(source, distorted, length / 4);
        sse[2] += fourth_bytes_reference(source + 2, distorted + 2, length / 4);
        return;
    case sample_order::yuyv:
        // In YUYV order luma sits at the even bytes, two bytes apart, and chroma at bytes 1 and 3
        // is only added when three planes are measured.
        sse[0] += spaced_samples_reference(source, distorted, length / 2, 2, 1, 0);
        if (planes.count == 3) {
            sse[1] += fourth_bytes_reference(source + 1, distorted + 1, length / 4);
            sse[2] += fourth_bytes_reference(source + 3, distorted + 3, length / 4);
        }
        return;
    case sample_order::planar:
    case sample_order::semi_planar:
        break;
    }
}

bool is_packed_order(sample_order order)
{
    return order == sample_order::odd_bytes || order == sample_order::uyvy ||
           order == sample_order::yuyv;
}

}  // namespace

void add_plane_sse(std::uint64_t (&sse)[3], const std::uint8_t* source,
                   const std::uint8_t* distorted, std::size_t offset, std::size_t length,
                   const compared_planes& planes)
{
    // A packed frame's range holds every plane; a planar one may straddle
    // planes, and a window keeps a part of each row: each part is summed
    // on its own.
    const bool packed = is_packed_order(planes.order);
    for (int p = 0; p < (packed ? 1 : planes.count); ++p) {
        const plane_span& plane = planes.planes[p];
        // With a window, each row adds one span of kept_bytes starting skip_bytes into the row;
        // without one, the whole plane is a single span.
        const std::uint32_t rows = planes.windowed ? plane.rows : 1;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::size_t start = plane.offset;
            std::size_t end = plane.offset + plane.bytes;
            if (planes.windowed) {
                start += (plane.first_row + r) * plane.row_bytes + plane.skip_bytes;
                end = start + plane.kept_bytes;
            }
            // Each span is clipped to the given range: with offset 100, length 50 and a span from
            // 120 to 200, bytes 120 to 150 are summed from 20 bytes into the buffers.
            const std::size_t from = std::max(offset, start);
            const std::size_t to = std::min(offset + length, end);
            if (from >= to) {
                continue;
            }
            const std::uint8_t* a = source + (from - offset);
            const std::uint8_t* b = distorted + (from - offset);
            if (packed) {
                add_packed_sse(sse, a, b, to - from, planes);
            } else {
                add_span_sse(sse, p, a, b, from, to, planes);
            }
        }
    }
}
