// SPDX-License-Identifier: BSD-2-Clause
#include "frames/pixel_format.h"

#include <algorithm>
#include <array>

namespace {

struct layout_name {
    std::string_view name;  // ffmpeg's, without the depth and its "le"
    chroma_layout layout;
};

// Searched in order, so pixel_format_name takes a layout's first entry: yuv420p rather than
// yuvj420p for c420. uyvy422 sits here as a prefix, but read_pixel_format_name refuses any depth
// after it.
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

// Names that say their depth whole, not as a layout's name and a depth.
struct format_name {
    std::string_view name;
    chroma_layout layout;
    std::int32_t bit_depth;
};

// Tried before layout_names both when reading and when naming, so nv12 at 10 bits is named p010le
// and not a layout name with a depth.
constexpr std::array<format_name, 6> whole_names{{
    {"nv12", chroma_layout::nv12, 8},
    {"nv21", chroma_layout::nv21, 8},
    {"p010le", chroma_layout::nv12, 10},
    {"p012le", chroma_layout::nv12, 12},
    {"p016le", chroma_layout::nv12, 16},
    {"yuyv422", chroma_layout::yuyv, 8},
}};

// A chroma_layout can hold any 32-bit value, not only its enumerators; a value outside the switch
// falls through to false.
bool is_known(chroma_layout layout)
{
    switch (layout) {
    case chroma_layout::gray:
    case chroma_layout::c420:
    case chroma_layout::c422:
    case chroma_layout::c444:
    case chroma_layout::uyvy:
    case chroma_layout::nv12:
    case chroma_layout::nv21:
    case chroma_layout::yuyv:
        return true;
    }
    return false;
}

// Whether the layout can carry this depth, which check_pixel_format has already held to 8 to 16.
// Every layout takes 8 bits. nv12 above 8 takes only 10, 12 or 16, and packed layouts and nv21
// take nothing above 8. Planar and gray take any depth in range, so yuv420p at 11 bits passes.
bool has_depth(const pixel_format& format)
{
    if (format.bit_depth == 8) {
        return true;
    }
    if (format.layout == chroma_layout::nv12) {
        return format.bit_depth == 10 || format.bit_depth == 12 || format.bit_depth == 16;
    }
    return !is_packed(format.layout) && format.layout != chroma_layout::nv21;
}

}  // namespace

bool is_packed(chroma_layout layout)
{
    return layout == chroma_layout::uyvy || layout == chroma_layout::yuyv;
}

bool is_semi_planar(chroma_layout layout)
{
    return layout == chroma_layout::nv12 || layout == chroma_layout::nv21;
}

int sample_shift(const pixel_format& format)
{
    // A p016le frame comes to a shift of 0, as does a planar 10-bit frame, whose samples lie in
    // the low bits.
    return format.layout == chroma_layout::nv12 && format.bit_depth > 8 ? 16 - format.bit_depth : 0;
}

int sample_bytes(const pixel_format& format)
{
    return format.bit_depth > 8 ? 2 : 1;
}

plane_extent chroma_extent(const pixel_format& format)
{
    // Rounded up: a width of 5 gives 5 / 2 + 5 % 2 = 3 chroma columns.
    const std::uint32_t half_width = format.width / 2 + format.width % 2;
    const std::uint32_t half_height = format.height / 2 + format.height % 2;
    switch (format.layout) {
    case chroma_layout::c420:
    case chroma_layout::nv12:
    case chroma_layout::nv21:
        return {half_width, half_height};
    case chroma_layout::c422:
        return {half_width, format.height};
    case chroma_layout::c444:
        return {format.width, format.height};
    case chroma_layout::gray:
    case chroma_layout::uyvy:
    case chroma_layout::yuyv:
        // Gray and packed frames have no separate chroma planes, so they get 0 x 0 and a gray
        // frame is sized by its luma alone.
        break;
    }
    return {0, 0};
}

plane_extent chroma_extent_down(chroma_layout layout, std::uint32_t width, std::uint32_t height)
{
    switch (layout) {
    case chroma_layout::c420:
    case chroma_layout::nv12:
    case chroma_layout::nv21:
        // Rounded down, unlike chroma_extent: a width of 5 gives 2.
        return {width / 2, height / 2};
    case chroma_layout::c422:
    case chroma_layout::uyvy:
    case chroma_layout::yuyv:
        return {width / 2, height};
    case chroma_layout::c444:
        return {width, height};
    case chroma_layout::gray:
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
    // Packed layouts are 8-bit with one U or V byte beside each Y byte, which makes two bytes a
    // pixel.
    std::uint64_t bytes = 2 * luma;
    if (!is_packed(format.layout)) {
        const plane_extent chroma = chroma_extent(format);
        // For example, 1920 x 1080 at 10 bits in 4:2:0 gives (2073600 + 2 * 960 * 540) * 2 =
        // 6220800 bytes.
        bytes = (luma + 2 * std::uint64_t{chroma.width} * chroma.height) *
                static_cast<std::uint64_t>(sample_bytes(format));
    }
    // Clamped so that every frame too large gives the same value, one past the limit.
    return std::min(bytes, largest_frame_bytes + 1);
}

format_check check_pixel_format(const pixel_format& format)
{
    if (format.width == 0 || format.height == 0) {
        return format_check::invalid_width_or_height;
    }
    // The layout and depth are checked before the size, so a bad format reports invalid_format
    // whatever its size.
    if (!is_known(format.layout) || format.bit_depth < 8 || format.bit_depth > 16 ||
        !has_depth(format)) {
        return format_check::invalid_format;
    }
    if (format_frame_bytes(format) > largest_frame_bytes ||
        (is_packed(format.layout) && format.width % 2 != 0)) {
        return format_check::invalid_width_or_height;
    }
    return format_check::ok;
}

bool read_pixel_format_name(std::string_view name, chroma_layout& layout, std::int32_t& bit_depth)
{
    // Whole names are matched exactly, so "nv12" with anything after it falls to layout_names,
    // where no prefix matches it.
    for (const format_name& known : whole_names) {
        if (name == known.name) {
            layout = known.layout;
            bit_depth = known.bit_depth;
            return true;
        }
    }
    for (const layout_name& known : layout_names) {
        // Only the first matching prefix is tried; once it is found, the rest of the name is read
        // against it or the name is refused.
        if (!name.starts_with(known.name)) {
            continue;
        }
        // For "yuv422p10le" this is "10le", and "10" is read as the depth.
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
            // On refusal, layout is left as it was, and read_deep_bit_depth writes bit_depth only
            // on a match.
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
            // One digit means 9, and two digits are a 1 and a digit, so "14" gives 10 + 4. Only
            // these five strings match, so "010" and "11" are refused.
            bit_depth = known.size() == 1 ? 9 : 10 + (known[1] - '0');
            return true;
        }
    }
    return false;
}

std::string pixel_format_name(const pixel_format& format)
{
    for (const format_name& known : whole_names) {
        if (known.layout == format.layout && known.bit_depth == format.bit_depth) {
            return std::string(known.name);
        }
    }
    std::string name;
    for (const layout_name& known : layout_names) {
        if (known.layout == format.layout) {
            name = known.name;
            break;
        }
    }
    // A depth above 8 follows the layout's name, with "le" after it, so c422 at 10 bits gives
    // "yuv422p10le". A layout with no entry leaves the name empty.
    return format.bit_depth > 8 ? name + std::to_string(format.bit_depth) + "le" : name;
}
