// SPDX-License-Identifier: BSD-2-Clause
// A frame laid out as ffmpeg lays out its raw video: planar Y, U and V (the
// chroma planes subsampled by the layout, their sizes rounded up), Y alone,
// Y then U and V samples in turn (semi-planar, as hardware decoders write
// it), or packed U Y V Y or Y U Y V bytes; samples of 8 bits, or of 9 to 16
// bits as 16-bit little-endian words. No I/O here.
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
    nv12 = 1420,  // 4:2:0, U and V in turn; above 8 bits (p010le...) in a word's high bits
    nv21 = 2420,  // as nv12 with V first; 8-bit only
    yuyv = 2422,  // 8-bit only, even widths only
};

// Packed: every sample of a frame in one plane (uyvy, yuyv).
bool is_packed(chroma_layout layout);

// Semi-planar: a luma plane, then one plane of U and V in turn (nv12, nv21).
bool is_semi_planar(chroma_layout layout);

struct pixel_format {
    std::uint32_t width;
    std::uint32_t height;
    chroma_layout layout;
    std::int32_t bit_depth;  // 8 to 16
};

// Bytes of one sample: 1, or 2 above 8 bits.
int sample_bytes(const pixel_format& format);

// Bits below a sample in its word: 16 - bit_depth for p010le and p012le,
// whose samples lie in the high bits, else 0.
int sample_shift(const pixel_format& format);

// Samples across and down a chroma plane (of U, or of V); 0 x 0 for gray
// and packed frames.
struct plane_extent {
    std::uint32_t width;
    std::uint32_t height;
};
plane_extent chroma_extent(const pixel_format& format);
// The same of a width x height picture in the layout, a halved dimension
// rounded down rather than up, as AOM's test conditions count samples.
plane_extent chroma_extent_down(chroma_layout layout, std::uint32_t width, std::uint32_t height);

// The largest frame read: its bytes fit in a 32-bit signed count.
inline constexpr std::uint64_t largest_frame_bytes = 2147483647;

// Bytes of one frame, its planes back to back; for a frame too large to
// read, largest_frame_bytes + 1.
std::uint64_t format_frame_bytes(const pixel_format& format);

enum class format_check { ok, invalid_width_or_height, invalid_format };

// Width and height not 0, and a frame of at most 2147483647 bytes; then a
// known layout of 8 to 16 bits: packed and nv21 only of 8 bits, packed of
// an even width, nv12 of 8, 10, 12 or 16 bits.
format_check check_pixel_format(const pixel_format& format);

// ffmpeg's name of a layout and depth ("yuv420p", "yuv422p10le",
// "gray12le", "uyvy422", "yuyv422", "nv12", "nv21", "p010le", "p012le",
// "p016le", and the full-range "yuvj420p" family); false for any other
// name, a big-endian one among them.
bool read_pixel_format_name(std::string_view name, chroma_layout& layout, std::int32_t& bit_depth);

// A depth above 8 as ffmpeg's names and Y4M's C tags write it: 9, 10, 12,
// 14 or 16, in digits with no leading zero.
bool read_deep_bit_depth(std::string_view text, std::int32_t& bit_depth);

// ffmpeg's name of the format's layout and depth.
std::string pixel_format_name(const pixel_format& format);
