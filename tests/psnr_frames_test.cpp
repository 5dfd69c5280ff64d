// SPDX-License-Identifier: BSD-2-Clause
// The library's example prints every frame's value: each line is the plain
// formula's, and the values average to the tool's figure.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "end_to_end.h"

namespace {

// Sums squared differences over the luma plane only and turns them into 20*log10(255/sqrt(mean)).
// A zero sum prints 0.0 rather than an infinite value. The line has the example's form, index, sum
// and value, with six decimals.
std::string plain_line(const std::uint8_t* a, const std::uint8_t* b, std::size_t index, std::size_t luma)
{
    std::uint64_t sse = 0;
    for (std::size_t i = 0; i < luma; ++i) {
        const int d = a[i] - b[i];
        sse += static_cast<std::uint64_t>(d * d);
    }
    const double value =
        sse == 0 ? 0.0 : 20.0 * std::log10(255.0 / std::sqrt(static_cast<double>(sse) / static_cast<double>(luma)));
    char line[96];
    std::snprintf(line, sizeof line, "%zu,%" PRIu64 ",%.6f\n", index, sse, value);
    return line;
}

TEST_F(psnr_run, psnr_frames_prints_each_frame_s_value_and_they_average_to_the_figure)
{
    // A 48x32 4:2:0 frame is 1536 luma bytes plus two quarter-size chroma planes, 2304 bytes in
    // all.
    constexpr std::size_t luma = 48 * 32;
    constexpr std::size_t frame = luma * 3 / 2;
    auto source = random_bytes(frame * 12, 1);
    // Eleven whole distorted frames plus 7 bytes: only 11 pairs are compared, and the partial
    // frame and the source's twelfth frame are left out.
    const auto distorted = random_bytes(frame * 11 + 7, 2);
    std::copy_n(distorted.begin(), frame, source.begin());  // a lossless first frame
    const std::string source_file = write_file("s.yuv", source);
    const std::string distorted_file = write_file("d.yuv", distorted);
    std::string expected = "frame,sse,psnr\n";
    for (std::size_t f = 0; f < 11; ++f) {
        expected += plain_line(source.data() + f * frame, distorted.data() + f * frame, f, luma);
    }
    const std::vector<std::string> words = {"48", "32", "420", source_file, distorted_file};
    const program_result frames = run_build(PSNR_FRAMES_EXECUTABLE, words);
    expect_result(frames, expected, "", 0);

    std::istringstream lines(frames.out);
    std::string line;
    std::getline(lines, line);
    double sum = 0.0;
    int count = 0;
    // After the header line, each line's value is the field after its last comma.
    while (std::getline(lines, line)) {
        sum += std::stod(line.substr(line.rfind(',') + 1));
        ++count;
    }
    const program_result tool = run_psnr(words);
    ASSERT_EQ(tool.status, 0);
    // The tool prints its figure after a colon; the mean of the printed per-frame values must
    // match it to within 1e-6.
    EXPECT_NEAR(sum / count, std::stod(tool.out.substr(tool.out.find(':') + 1)), 1e-6);
}

}  // namespace
