// SPDX-License-Identifier: BSD-2-Clause
// The arithmetic of one frame pair: PSNR from a sum of squared differences,
// and the sum over each sampling plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "frames/frame_geometry.h"
#include "frames/frame_psnr.h"

namespace {

// "%lf" gives six decimals, the same form psnr prints, so expected strings match the end-to-end
// averages.
std::string shown(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    return text;
}

// An error sum of 0 gives 0.0 for any luma size rather than an infinite value.
TEST(frame_psnr, identical_frame_counts_as_zero_db)
{
    EXPECT_EQ(frame_psnr(0, 1), 0.0);
    EXPECT_EQ(frame_psnr(0, 2073600), 0.0);
}

TEST(frame_psnr, follows_the_decibel_formula)
{
    struct row {
        std::uint64_t sse;
        std::int32_t luma_size;
        const char* shown;
    };
    // Each row fits 10·log10(255² × luma_size / sse). For example, 64 over 2 samples gives
    // 48.130804 + 3.010300 − 18.061800 = 33.079304.
    const std::vector<row> rows = {
        {1, 1, "48.130804"},
        {1, 2, "51.141104"},
        {255 * 255, 1, "0.000000"},
        {3 * 255 * 255, 2, "-1.760913"},
        {64, 2, "33.079304"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(shown(frame_psnr(r.sse, r.luma_size)), r.shown) << r.sse << '/' << r.luma_size;
    }
    // An exact equality, not a comparison of printed text.
    EXPECT_EQ(frame_psnr(1, 1), 20.0 * std::log10(255.0));
}

// Only bytes 0 to 3, the 2x2 luma plane, count: 255² + 255² + 3² + 4². Chroma bytes 4 and 5 differ
// by 199 and 8 and are left out.
TEST(frame_sse, sums_squares_over_the_planar_luma_plane)
{
    const frame_geometry geometry = make_frame_geometry(2, 2, 420, false);
    const std::vector<std::uint8_t> source = {0, 255, 10, 20, 1, 1};
    const std::vector<std::uint8_t> distorted = {255, 0, 13, 16, 200, 9};
    EXPECT_EQ(frame_sse(source, distorted, geometry), 2U * 255 * 255 + 9 + 16);
}

// Byte k is off by k, so the odd bytes 1 to 11 of the 13-byte frame sum to 1 + 9 + 25 + 49 + 81 +
// 121 = 286. Even bytes, byte 0 included, add nothing.
TEST(frame_sse, sums_squares_over_the_odd_bytes_when_interleaved)
{
    const frame_geometry geometry = make_frame_geometry(3, 3, 420, true);  // 13 bytes
    std::vector<std::uint8_t> source(13, 100);
    std::vector<std::uint8_t> distorted(13, 100);
    for (std::size_t k = 0; k < 13; ++k) {
        distorted[k] = static_cast<std::uint8_t>(100 + k);
    }
    std::uint64_t expected = 0;
    for (std::uint64_t k = 1; k < 13; k += 2) {
        expected += k * k;
    }
    EXPECT_EQ(frame_sse(source, distorted, geometry), expected);
}

}  // namespace

