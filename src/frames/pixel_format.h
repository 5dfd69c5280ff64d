// SPDX-License-Identifier: BSD-2-Clause
// A frame laid out as ffmpeg lays out its raw video: planar Y, U and V (the
// chroma planes subsampled by the layout, their sizes rounded up), Y alone,
// or packed U Y V Y bytes; samples of 8 bits, or of 9 to 16 bits as 16-bit
// little-endian words. No I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class chroma_layout : std::int32_t {
    gray = 400,
    c420 = 420,
    c422 = 422,
    c444 = 444,
    uyvy = 1422,  // 8-bit only, even widths only
};

struct pixel_format {
    std::uint32_t width;
    std::uint32_t height;
    chroma_layout layout;
    std::int32_t bit_depth;  // 8 to 16
};

// Bytes of one sample: 1, or 2 above 8 bits.
int sample_bytes(const pixel_format& format);

// Samples across and down a chroma plane; 0 x 0 for gray and uyvy.
struct plane_extent {
    std::uint32_t width;
    std::uint32_t height;
};
plane_extent chroma_extent(const pixel_format& format);

// The largest frame read: its bytes fit in a 32-bit signed count.
inline constexpr std::uint64_t largest_frame_bytes = 2147483647;

// Bytes of one frame, its planes back to back; for a frame too large to
// read, largest_frame_bytes + 1.
std::uint64_t format_frame_bytes(const pixel_format& format);

enum class format_check { ok, invalid_width_or_height, invalid_format };

// Width and height not 0, and a frame of at most 2147483647 bytes; then a
// known layout of 8 to 16 bits, uyvy only of 8 bits and an even width.
format_check check_pixel_format(const pixel_format& format);

// ffmpeg's name of a layout and depth ("yuv420p", "yuv422p10le",
// "gray12le", "uyvy422", and the full-range "yuvj420p" family); false for
// any other name, a big-endian one among them.
bool read_pixel_format_name(std::string_view name, chroma_layout& layout, std::int32_t& bit_depth);

// A depth above 8 as ffmpeg's names and Y4M's C tags write it: 9, 10, 12,
// 14 or 16, in digits with no leading zero.
bool read_deep_bit_depth(std::string_view text, std::int32_t& bit_depth);

// ffmpeg's name of the format's layout and depth.
std::string pixel_format_name(const pixel_format& format);
