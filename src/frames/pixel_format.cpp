// SPDX-License-Identifier: BSD-2-Clause
#include "frames/pixel_format.h"

#include <algorithm>
#include <array>

namespace {

struct layout_name {
    std::string_view name;  // ffmpeg's, without the depth and its "le"
    chroma_layout layout;
};

constexpr std::array<layout_name, 8> layout_names{{
    {"yuv420p", chroma_layout::c420},
    {"yuv422p", chroma_layout::c422},
    {"yuv444p", chroma_layout::c444},
    {"yuvj420p", chroma_layout::c420},
    {"yuvj422p", chroma_layout::c422},
    {"yuvj444p", chroma_layout::c444},
    {"gray", chroma_layout::gray},
    {"uyvy422", chroma_layout::uyvy},
}};

bool is_known(chroma_layout layout)
{
    switch (layout) {
    case chroma_layout::gray:
    case chroma_layout::c420:
    case chroma_layout::c422:
    case chroma_layout::c444:
    case chroma_layout::uyvy:
        return true;
    }
    return false;
}

}  // namespace

int sample_bytes(const pixel_format& format)
{
    return format.bit_depth > 8 ? 2 : 1;
}

plane_extent chroma_extent(const pixel_format& format)
{
    const std::uint32_t half_width = format.width / 2 + format.width % 2;
    const std::uint32_t half_height = format.height / 2 + format.height % 2;
    switch (format.layout) {
    case chroma_layout::c420:
        return {half_width, half_height};
    case chroma_layout::c422:
        return {half_width, format.height};
    case chroma_layout::c444:
        return {format.width, format.height};
    case chroma_layout::gray:
    case chroma_layout::uyvy:
        break;
    }
    return {0, 0};
}

std::uint64_t format_frame_bytes(const pixel_format& format)
{
    // Width and height are below 2^32, so their product fits in 64 bits; a
    // plane past the largest frame makes the frame too large whatever else
    // it holds, and keeping to it leaves the sums below far from 2^64.
    const std::uint64_t luma = std::uint64_t{format.width} * format.height;
    if (luma > largest_frame_bytes) {
        return largest_frame_bytes + 1;
    }
    std::uint64_t bytes = 2 * luma;
    if (format.layout != chroma_layout::uyvy) {
        const plane_extent chroma = chroma_extent(format);
        bytes = (luma + 2 * std::uint64_t{chroma.width} * chroma.height) *
                static_cast<std::uint64_t>(sample_bytes(format));
    }
    return std::min(bytes, largest_frame_bytes + 1);
}

format_check check_pixel_format(const pixel_format& format)
{
    if (format.width == 0 || format.height == 0) {
        return format_check::invalid_width_or_height;
    }
    if (!is_known(format.layout) || format.bit_depth < 8 || format.bit_depth > 16 ||
        (format.layout == chroma_layout::uyvy && format.bit_depth != 8)) {
        return format_check::invalid_format;
    }
    if (format_frame_bytes(format) > largest_frame_bytes ||
        (format.layout == chroma_layout::uyvy && format.width % 2 != 0)) {
        return format_check::invalid_width_or_height;
    }
    return format_check::ok;
}

bool read_pixel_format_name(std::string_view name, chroma_layout& layout, std::int32_t& bit_depth)
{
    for (const layout_name& known : layout_names) {
        if (!name.starts_with(known.name)) {
            continue;
        }
        const std::string_view depth = name.substr(known.name.size());
        if (depth.empty()) {
            layout = known.layout;
            bit_depth = 8;
            return true;
        }
        // Deeper samples exist for the planar and gray layouts, little-endian.
        if (!depth.ends_with("le") || known.layout == chroma_layout::uyvy ||
            known.name.starts_with("yuvj") ||
            !read_deep_bit_depth(depth.substr(0, depth.size() - 2), bit_depth)) {
            return false;
        }
        layout = known.layout;
        return true;
    }
    return false;
}

bool read_deep_bit_depth(std::string_view text, std::int32_t& bit_depth)
{
    // The depths ffmpeg has names for, written as it writes them.
    for (const std::string_view known : {"9", "10", "12", "14", "16"}) {
        if (text == known) {
            bit_depth = known.size() == 1 ? 9 : 10 + (known[1] - '0');
            return true;
        }
    }
    return false;
}

std::string pixel_format_name(const pixel_format& format)
{
    std::string name;
    for (const layout_name& known : layout_names) {
        if (known.layout == format.layout) {
            name = known.name;
            break;
        }
    }
    return format.bit_depth > 8 ? name + std::to_string(format.bit_depth) + "le" : name;
}
