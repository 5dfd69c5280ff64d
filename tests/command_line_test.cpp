// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

// argc counts the program name, so 6 and 7 are the only valid counts: three geometry words, the
// source and distorted inputs, and an optional mode word.
TEST(argument_count, accepts_five_or_six_arguments_after_the_program_name)
{
    for (int argc = 0; argc <= 10; ++argc) {
        EXPECT_EQ(is_valid_argument_count(argc), argc == 6 || argc == 7) << argc;
    }
}

struct conversion_row {
    std::string text;
    std::uint32_t value;
};

// Negative input wraps modulo 2^32 as strtoul does. For example, "-1" gives 4294967295 and " -5"
// gives 4294967291. Any magnitude above 4294967295, signed or not, saturates to 4294967295, so
// "-4294967296" also gives 4294967295.
TEST(decimal_conversion, follows_strtoul_on_32_bits)
{
    const std::vector<conversion_row> rows = {
        {"0", 0},
        {"352", 352},
        {"007", 7},
        {"352x", 352},
        {"12 34", 12},
        {"  42", 42},
        {"\t\n\v\f\r9", 9},
        {"+7", 7},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+", 0},
        {"+-5", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"-0", 0},
        {"4294967295", 4294967295U},
        {"4294967296", 4294967295U},
        {"18446744073709551616", 4294967295U},
        {"99999999999999999999999999999", 4294967295U},
        {"-1", 4294967295U},
        {" -5", 4294967291U},
        {"-4294967295", 1},
        {"-4294967296", 4294967295U},
        {"-18446744073709551615", 4294967295U},
        {"2147483648", 2147483648U},
        {"-2147483648", 2147483648U},
    };
    for (const conversion_row& row : rows) {
        EXPECT_EQ(convert_decimal_u32(row.text), row.value) << '"' << row.text << '"';
    }
}

TEST(decimal_conversion, stops_at_an_embedded_nul)
{
    // The view is four bytes long, but conversion stops at the NUL as a C string would, so "12\0"
    // "3" yields 12, not 123.
    EXPECT_EQ(convert_decimal_u32(std::string_view("12\0" "3", 4)), 12U);
}

struct arguments_row {
    std::string width, height, format, mode;
    argument_check outcome;
};

// The first failing check decides the outcome. A zero or non-numeric width or height is reported
// before an invalid format. A format is judged by its 32-bit value, so "-4294966851" wraps to 445
// and is rejected, while "4294966851" is accepted like "-445".
TEST(geometry_arguments, are_checked_width_then_height_then_format)
{
    using enum argument_check;
    const std::vector<arguments_row> rows = {
        {"0", "0", "999", "", invalid_width_or_height},
        {"352", "0", "999", "", invalid_width_or_height},
        {"x", "288", "420", "", invalid_width_or_height},
        {"352", "288", "445", "", invalid_format},
        {"352", "288", "4294966851", "", ok},
        {"352", "288", "-4294966851", "", invalid_format},
        {"352", "288", "-2147483649", "", invalid_format},
        {"352", "288", "444", "", ok},
        {"352", "288", "-2147483648", "", ok},
        {"352", "288", "2147483648", "", ok},
        {"352", "288", "4294967296", "", ok},
        {"352", "288", "-445", "", ok},
        {"352", "288", "none", "", ok},
    };
    for (const arguments_row& row : rows) {
        psnr_geometry geometry{};
        EXPECT_EQ(read_geometry_arguments(row.width, row.height, row.format, row.mode, geometry),
                  row.outcome)
            << row.width << ' ' << row.height << ' ' << row.format;
    }
}

// Every accepted row has width × height × 3 at or below 2147483646, and every rejected row exceeds
// 2147483647. Format 400 is still rejected at these sizes, so the limit uses the factor 3 whatever
// the format.
TEST(geometry_arguments, reject_sizes_whose_triple_does_not_fit_in_32_bits)
{
    using enum argument_check;
    const std::vector<arguments_row> rows = {
        {"715827882", "1", "444", "", ok},
        {"1", "715827882", "444", "", ok},
        {"26754", "26754", "444", "", ok},
        {"715827883", "1", "400", "", invalid_width_or_height},
        {"26755", "26755", "400", "", invalid_width_or_height},
        {"65536", "65536", "400", "", invalid_width_or_height},
        {"4294967295", "4294967295", "445", "", invalid_width_or_height},
    };
    for (const arguments_row& row : rows) {
        psnr_geometry geometry{};
        EXPECT_EQ(read_geometry_arguments(row.width, row.height, row.format, row.mode, geometry),
                  row.outcome)
            << row.width << ' ' << row.height;
    }
}

TEST(geometry_arguments, largest_accepted_size_is_exact)
{
    psnr_geometry geometry{};
    ASSERT_EQ(read_geometry_arguments("715827882", "1", "444", "multiplex", geometry),
              argument_check::ok);
    EXPECT_EQ(geometry.width, 715827882U);
    // 715827882 × 3 = 2147483646 bytes, the largest frame accepted.
    EXPECT_EQ(psnr_frame_bytes(&geometry), 2147483646U);
    EXPECT_EQ(geometry.multiplex, 1);
}

// Only the exact word "multiplex" sets interleaving. Case changes, a trailing space, a shorter
// word or a longer word all leave it 0.
TEST(geometry_arguments, only_the_exact_mode_word_selects_interleaving)
{
    const std::vector<std::pair<std::string, int>> rows = {
        {"multiplex", 1}, {"", 0}, {"Multiplex", 0}, {"MULTIPLEX", 0},
        {"multiplex ", 0}, {"multiple", 0}, {"multiplexx", 0},
    };
    for (const auto& [mode, multiplex] : rows) {
        psnr_geometry geometry{};
        ASSERT_EQ(read_geometry_arguments("4", "2", "422", mode, geometry), argument_check::ok);
        EXPECT_EQ(geometry.multiplex, multiplex) << '"' << mode << '"';
    }
}

TEST(geometry_arguments, carry_the_converted_values)
{
    psnr_geometry geometry{};
    // Leading blanks and a plus sign are skipped and trailing text is ignored. Format "-1" is kept
    // as -1, and its frame is 352 × 288 × 3 / 2 = 152064 bytes.
    ASSERT_EQ(read_geometry_arguments(" 352abc", "+288", "-1", "", geometry), argument_check::ok);
    EXPECT_EQ(geometry.width, 352U);
    EXPECT_EQ(geometry.height, 288U);
    EXPECT_EQ(geometry.format_code, -1);
    EXPECT_EQ(psnr_frame_bytes(&geometry), 352U * 288 * 3 / 2);
}

}  // namespace
