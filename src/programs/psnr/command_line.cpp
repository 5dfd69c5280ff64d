// SPDX-License-Identifier: BSD-2-Clause
#include "command_line.h"

namespace {

// These are the characters isspace accepts in the C locale.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

bool is_valid_argument_count(int argc)
{
    return argc == 6 || argc == 7;
}

// "  -1" gives 4294967295, "12abc" gives 12, "-" or "x" gives 0, and "-4294967296" overflows and
// gives 4294967295, not 0.
std::uint32_t convert_decimal_u32(std::string_view text)
{
    constexpr std::uint64_t largest = 4294967295U;
    std::size_t at = 0;
    while (at < text.size() && is_c_space(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        // Once past 32 bits the value stays saturated, so it never nears 64 bits.
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (magnitude > largest) {
            overflow = true;
            magnitude = largest;
        }
    }
    if (overflow) {
        return static_cast<std::uint32_t>(largest);
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    // The negation is done in unsigned arithmetic, so it wraps: -5 gives 4294967291.
    return negative ? static_cast<std::uint32_t>(0U - value) : value;
}

// The format code's 32 bits are converted to a signed code, so "4294967295" reaches
// psnr_make_geometry as -1; the mode word becomes 1 or 0 there.
argument_check read_geometry_arguments(std::string_view width, std::string_view height,
                                       std::string_view format, std::string_view mode,
                                       psnr_geometry& geometry)
{
    // Conversion cannot fail, so converting all three first keeps the
    // order of the checks: width, height, format.
    switch (psnr_make_geometry(convert_decimal_u32(width), convert_decimal_u32(height),
                               static_cast<std::int32_t>(convert_decimal_u32(format)),
                               mode == "multiplex" ? 1 : 0, &geometry)) {
    case PSNR_OK:
        return argument_check::ok;
    case PSNR_INVALID_WIDTH_OR_HEIGHT:
        return argument_check::invalid_width_or_height;
    // Every other status of psnr_make_geometry is reported as an invalid format.
    default:
        return argument_check::invalid_format;
    }
}
