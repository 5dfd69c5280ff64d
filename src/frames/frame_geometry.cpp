// SPDX-License-Identifier: BSD-2-Clause
#include "frames/frame_geometry.h"

namespace {

// The largest signed 32-bit value, which bounds any frame size.
constexpr std::uint64_t largest_size = 2147483647;

std::int32_t frame_size_for(std::int32_t format_code, std::int32_t luma_size)
{
    switch (format_code) {
    case 400:
        return luma_size;
    case 422:
        return 2 * luma_size;
    case 444:
        return 3 * luma_size;
    default:  // 420 and every other accepted code; the half byte of an odd plane is dropped
        // Integer halving: a 5x3 luma plane of 15 bytes gives a frame of 45 / 2 = 22 bytes.
        return (3 * luma_size) / 2;
    }
}

}  // namespace

std::size_t compared_bytes(const frame_geometry& geometry)
{
    const auto step = static_cast<std::size_t>(geometry.sample_step);
    // Rounds down to whole steps: an interleaved frame of 45 bytes compares 44, and a planar one
    // compares its whole luma plane.
    return static_cast<std::size_t>(geometry.sample_end) / step * step;
}

bool is_valid_format_code(std::int32_t format_code)
{
    return format_code <= 444;
}

bool is_supported_frame_size(std::uint32_t width, std::uint32_t height)
{
    // The product of two 32-bit values fits in 64 bits; compare before tripling.
    const std::uint64_t luma = std::uint64_t{width} * height;
    // Keeping luma at or below a third of the bound lets even the 4:4:4 size, 3 * luma, fit an
    // int32.
    return luma <= largest_size / 3;
}

frame_geometry make_frame_geometry(std::uint32_t width, std::uint32_t height,
                                   std::int32_t format_code, bool interleaved)
{
    frame_geometry geometry{};
    geometry.width = width;
    geometry.height = height;
    geometry.format_code = format_code;
    // The cast is exact under the header's precondition on the dimensions.
    geometry.luma_size = static_cast<std::int32_t>(std::uint64_t{width} * height);
    geometry.frame_size = frame_size_for(format_code, geometry.luma_size);
    geometry.sample_step = interleaved ? 2 : 1;
    // Interleaved frames compare from byte 1, the odd bytes; planar ones compare from byte 0.
    geometry.sample_first = geometry.sample_step - 1;
    geometry.sample_end = interleaved ? geometry.frame_size : geometry.luma_size;
    return geometry;
}

geometry_check check_frame_values(std::uint32_t width, std::uint32_t height,
                                  std::int32_t format_code)
{
    // Dimensions are checked before the code, so input with both a bad width and a bad code
    // reports the width.
    if (width == 0 || height == 0 || !is_supported_frame_size(width, height)) {
        return geometry_check::invalid_width_or_height;
    }
    return is_valid_format_code(format_code) ? geometry_check::ok : geometry_check::invalid_format;
}

pixel_format header_format_of(const frame_geometry& geometry)
{
    chroma_layout layout = chroma_layout::c420;
    switch (geometry.format_code) {
    case 400:
        layout = chroma_layout::gray;
        break;
    case 422:
        layout = chroma_layout::c422;
        break;
    case 444:
        layout = chroma_layout::c444;
        break;
    default:
        break;
    }
    // Multiplexed input is named UYVY whatever its format code, since that layout puts luma in the
    // odd bytes that are compared.
    return {geometry.width, geometry.height,
            geometry.sample_step == 2 ? chroma_layout::uyvy : layout, 8};
}
