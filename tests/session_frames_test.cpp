// SPDX-License-Identifier: BSD-2-Clause
// The library's example feeds frames with padded rows through a session:
// it prints, row for row, what psnr-report prints of the same files.
#include "end_to_end.h"

namespace {

// For each pixel format, psnr-report and the session example run over the same random files, and
// their standard output must match byte for byte.
TEST_F(psnr_run, the_session_example_gives_psnr_report_s_values)
{
    // frame_bytes is one frame of the format. For example, 35x17 4:2:0 is 595 luma bytes plus two
    // chroma planes rounded up to 18x9, 919 bytes. Formats with two-byte samples double that.
    const struct {
        const char* format;
        const char* size;
        std::size_t frame_bytes;
    } rows[] = {
        {"yuv420p10le", "35x17", (35 * 17 + 2 * 18 * 9) * 2},
        {"yuv444p", "64x48", 64 * 48 * 3},
        {"uyvy422", "36x5", 36 * 5 * 2},
        {"gray16le", "7x3", 7 * 3 * 2},
        {"nv12", "35x17", 35 * 17 + 2 * 18 * 9},
        {"nv21", "35x17", 35 * 17 + 2 * 18 * 9},
        {"p010le", "35x17", (35 * 17 + 2 * 18 * 9) * 2},
        {"yuyv422", "36x5", 36 * 5 * 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const std::string source = write_file("s", ::random_bytes(row.frame_bytes * 3, 1));
        // Five bytes past three whole frames leave a partial frame on the distorted side.
        const std::string distorted = write_file("d", ::random_bytes(row.frame_bytes * 3 + 5, 2));
        const program_result report =
            run_build(PSNR_REPORT_EXECUTABLE, {"--size", row.size, "--pixel-format", row.format,
                                               "--planes", "yuv", source, distorted});
        ASSERT_EQ(report.status, 0) << report.err;
        const program_result example =
            run_build(SESSION_FRAMES_EXECUTABLE, {row.size, row.format, source, distorted});
        EXPECT_EQ(example.status, 0) << example.err;
        EXPECT_EQ(example.out, report.out);
    }
}

}  // namespace
