// SPDX-License-Identifier: BSD-2-Clause
#include "command_line.h"

namespace {

// The six characters isspace accepts in the C locale, tested directly so no locale setting changes
// the result.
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
    // The count includes the program's own name, so five or six arguments follow it.
    return argc == 6 || argc == 7;
}

// Reads like strtoul in base 10: leading white space, then an optional sign, then digits up to the
// first non-digit. The rest is ignored, so "12px" gives 12, and text with no digits gives 0.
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
        // Saturation wins over the sign: "-99999999999" gives 4294967295, not its negation.
        if (magnitude > largest) {
            overflow = true;
            magnitude = largest;
        }
    }
    if (overflow) {
        return static_cast<std::uint32_t>(largest);
    }
    const auto value = static_cast<std::uint32_t>(magnitude);
    // A minus sign negates modulo 2^32, as strtoul does: "-1" gives 4294967295 and "-5" gives
    // 4294967291.
    return negative ? static_cast<std::uint32_t>(0U - value) : value;
}

argument_check read_geometry_arguments(std::string_view width, std::string_view height,
                                       std::string_view format, std::string_view mode,
                                       frame_geometry& geometry)
{
    // Conversion cannot fail, so converting all three first keeps the
    // order of the checks: width, height, format.
    const std::uint32_t frame_width = convert_decimal_u32(width);
    const std::uint32_t frame_height = convert_decimal_u32(height);
    // The unsigned result is reinterpreted as signed, so "-1" arrives as format code -1.
    const auto format_code = static_cast<std::int32_t>(convert_decimal_u32(format));
    switch (check_frame_values(frame_width, frame_height, format_code)) {
    case geometry_check::invalid_width_or_height:
        return argument_check::invalid_width_or_height;
    case geometry_check::invalid_format:
        return argument_check::invalid_format;
    case geometry_check::ok:
        break;
    }
    // geometry is written only when the checks pass. multiplex is on only for the exact text
    // "multiplex".
    geometry = make_frame_geometry(frame_width, frame_height, format_code, mode == "multiplex");
    return argument_check::ok;
}
