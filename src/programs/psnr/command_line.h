// SPDX-License-Identifier: BSD-2-Clause
// Turning the command line's words into a frame geometry. The entry point
// turns each outcome into its message and exit status.
#pragma once

#include <cstdint>
#include <psnr/psnr.h>
#include <string_view>

// The program name plus five required arguments and one optional mode word.
bool is_valid_argument_count(int argc);

// strtoul in base 10 on a 32-bit unsigned result: leading white space and a
// sign are accepted, conversion stops at the first non-digit, no digits give
// 0, a magnitude beyond 32 bits gives 4294967295 whatever the sign, and a
// minus sign otherwise negates modulo 2^32.
std::uint32_t convert_decimal_u32(std::string_view text);

enum class argument_check { ok, invalid_width_or_height, invalid_format };

// Checks width, height and format code in that order and, when they pass,
// fills the geometry. An empty mode word means none was given; any word other
// than "multiplex" keeps the planar layout.
argument_check read_geometry_arguments(std::string_view width, std::string_view height,
                                       std::string_view format, std::string_view mode,
                                       psnr_geometry& geometry);
