// SPDX-License-Identifier: BSD-2-Clause
// The stream header of a Y4M sequence, "YUV4MPEG2 W.. H.. C..\n", and the
// frame line before every frame: what they say about the frames, and
// whether they agree with the frames expected. No I/O here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "containers/container.h"
#include "frames/pixel_format.h"

// The bytes an input starts with when it is Y4M.
inline constexpr std::string_view y4m_signature = "YUV4MPEG2 ";
// The frame line that carries no parameters.
inline constexpr std::string_view bare_frame_line = "FRAME\n";
// A header or frame line longer than this is taken as damaged.
inline constexpr std::size_t longest_y4m_line = std::size_t{64} << 10;

// Reads a header line, the newline excluded, that starts with y4m_signature:
// planar frames of 8 to 16 bits, 420jpeg, 420mpeg2, 420paldv, 420 or no C
// for 4:2:0, 422, 444 and mono; 420p10, 422p12, 444p16, mono16 and the rest
// of that family of 9, 10, 12, 14 or 16 bits; a frame's bytes are its luma
// and both chroma planes, chroma sizes rounded up.
header_check parse_y4m_header(std::string_view line, container_header& header);

// Whether a header read by parse_y4m_header describes the frames expected:
// width and height first, then layout and depth; frames that are not planar
// (packed U Y V Y) have no Y4M form.
header_check check_y4m_header(const container_header& header, const pixel_format& expected);

// What the bytes at a frame's start hold, and in `length` the bytes of its
// line with the newline where it is one. Every frame line is read here.
lead_check read_frame_line(std::string_view text, std::size_t& length);
