// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frames/frame_geometry.h"

namespace {

// Validity is decided on the signed value: 0, -1 and INT32_MIN pass, and only values above 444
// fail.
TEST(format_code, is_valid_up_to_444_as_a_signed_value)
{
    EXPECT_TRUE(is_valid_format_code(444));
    EXPECT_TRUE(is_valid_format_code(0));
    EXPECT_TRUE(is_valid_format_code(-1));
    EXPECT_TRUE(is_valid_format_code(INT32_MIN));
    EXPECT_FALSE(is_valid_format_code(445));
    EXPECT_FALSE(is_valid_format_code(INT32_MAX));
}

struct size_row {
    std::uint32_t width, height;
    std::int32_t format_code;
    std::int32_t luma_size, frame_size;
};

// Codes 400, 422 and 444 give frames of 1, 2 and 3 times the luma size. Every other valid code,
// including 0, negative ones, 401 and 443, gives luma × 3 / 2 rounded down. For example, 3x3 gives
// 9 × 3 / 2 = 13, and 1x1 in 420 gives 1.
TEST(frame_size, follows_the_format_code)
{
    const std::vector<size_row> rows = {
        {4, 2, 420, 8, 12},  {4, 2, 400, 8, 8},    {4, 2, 422, 8, 16},
        {4, 2, 444, 8, 24},  {3, 3, 420, 9, 13},   {3, 3, 411, 9, 13},
        {3, 3, 0, 9, 13},    {3, 3, -7, 9, 13},    {3, 3, INT32_MIN, 9, 13},
        {3, 3, 401, 9, 13},  {3, 3, 443, 9, 13},   {1, 1, 420, 1, 1},
        {1, 1, 444, 1, 3},   {1920, 1080, 420, 2073600, 3110400},
        {715827882, 1, 420, 715827882, 1073741823},
        {715827882, 1, 422, 715827882, 1431655764},
        {715827882, 1, 444, 715827882, 2147483646},
    };
    for (const size_row& row : rows) {
        const frame_geometry geometry = make_frame_geometry(row.width, row.height, row.format_code, false);
        EXPECT_EQ(geometry.luma_size, row.luma_size) << row.width << 'x' << row.height;
        EXPECT_EQ(geometry.frame_size, row.frame_size)
            << row.width << 'x' << row.height << ' ' << row.format_code;
    }
}

// The limit is that width × height × 3 must fit in a signed 32-bit value. 715827882 × 3 =
// 2147483646 fits, while 715827883 × 3 = 2147483649 does not, with either factor as the large one.
// 65536² and UINT32_MAX² fail as well.
TEST(frame_size, fits_exactly_when_its_triple_fits_in_32_bits)
{
    EXPECT_TRUE(is_supported_frame_size(1, 1));
    EXPECT_TRUE(is_supported_frame_size(715827882, 1));
    EXPECT_FALSE(is_supported_frame_size(715827883, 1));
    EXPECT_FALSE(is_supported_frame_size(1, 715827883));
    EXPECT_FALSE(is_supported_frame_size(65536, 65536));
    EXPECT_FALSE(is_supported_frame_size(UINT32_MAX, UINT32_MAX));
}

struct plan_row {
    std::uint32_t width, height;
    std::int32_t format_code;
    bool interleaved;
    std::int32_t first, step, end;
};

// Planar runs sample the luma plane: start 0, step 1, ending at luma_size. Interleaved runs take
// the odd bytes of the whole frame: start 1, step 2, ending at frame_size, which is 13 for 3x3 in
// 420. In both cases luma_size stays width × height.
TEST(sampling_plan, is_the_luma_plane_or_the_odd_bytes)
{
    const std::vector<plan_row> rows = {
        {4, 2, 420, false, 0, 1, 8}, {4, 2, 444, false, 0, 1, 8},
        {2, 1, 422, true, 1, 2, 4},  {2, 2, 420, true, 1, 2, 6},
        {3, 3, 420, true, 1, 2, 13}, {2, 1, 444, true, 1, 2, 6},
    };
    for (const plan_row& row : rows) {
        const frame_geometry geometry =
            make_frame_geometry(row.width, row.height, row.format_code, row.interleaved);
        EXPECT_EQ(geometry.sample_first, row.first);
        EXPECT_EQ(geometry.sample_step, row.step);
        EXPECT_EQ(geometry.sample_end, row.end) << row.width << 'x' << row.height;
        EXPECT_EQ(geometry.luma_size, static_cast<std::int32_t>(row.width * row.height));
    }
}

}  // namespace
