// SPDX-License-Identifier: BSD-2-Clause
// A file that is cut or grows while psnr measures it: the run ends where
// reading source frame, distorted frame, and so on, in order would end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "end_to_end.h"
#include "run_program.h"
#include "test_bytes.h"

namespace {

struct change_case {
    const char* name;
    int file_side;
    std::vector<std::string> geometry;  // width, height, code and an optional mode word
    std::size_t frame_size;
    std::size_t frames;        // the stream's, and the file's whole length
    std::size_t bytes_before;  // the file's length when psnr starts
    std::size_t bytes_after;   // and once it changed
};

void PrintTo(const change_case& row, std::ostream* out)
{
    *out << row.name;
}

// The file input is cut or grows while the other input, a FIFO, still holds
// back the frames that would be compared against the frames it changes.
class changing_file : public psnr_run, public testing::WithParamInterface<change_case> {};

TEST_P(changing_file, ends_where_reading_in_order_ends)
{
    const change_case& row = GetParam();
    const int file_side = row.file_side;
    const std::size_t frame_size = row.frame_size;
    const std::size_t whole_before = row.bytes_before / frame_size;
    const std::size_t kept_frames = std::min(row.bytes_after / frame_size, row.frames);
    const std::vector<std::uint8_t> inputs[2] = {random_bytes(frame_size * row.frames, 1),
                                                 random_bytes(frame_size * row.frames, 2)};
    const auto arguments = [&](const std::string& source, const std::string& distorted) {
        std::vector<std::string> words(row.geometry.begin(), row.geometry.begin() + 3);
        words.insert(words.end(), {source, distorted});
        words.insert(words.end(), row.geometry.begin() + 3, row.geometry.end());
        return words;
    };
    const std::string expected =
        run_psnr(arguments(write_file("source_head.yuv", first_bytes(inputs[0], frame_size * kept_frames)),
                           write_file("distorted_head.yuv", first_bytes(inputs[1], frame_size * kept_frames))))
            .out;
    ASSERT_NE(expected, "avgerage psnr:0.000000\n");

    const std::string fifo = path("stream.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::uint8_t>& streamed = inputs[1 - file_side];
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        const std::string file = write_file("changing.yuv", first_bytes(inputs[file_side], row.bytes_before));
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            // This write outgrows the pipe, so psnr has looked at both
            // inputs and is reading before the file changes. Reading in
            // order may read the file's frame k once the FIFO's frame k - 1
            // is in: the last frame that the file holds both before and
            // after waits for the change. A file with no whole frame holds
            // none back: psnr is given a moment to look at it instead.
            const std::size_t held_back = std::max<std::size_t>(std::min(whole_before, kept_frames), 1) - 1;
            write_all(fd, streamed.data(), frame_size * held_back);
            if (whole_before == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            if (row.bytes_after < row.bytes_before) {
                EXPECT_EQ(truncate(file.c_str(), static_cast<off_t>(row.bytes_after)), 0);
            } else {
                const int appended = open(file.c_str(), O_WRONLY | O_APPEND);
                EXPECT_TRUE(write_all(appended, inputs[file_side].data() + row.bytes_before,
                                      row.bytes_after - row.bytes_before));
                close(appended);
            }
            write_all(fd, streamed.data() + frame_size * held_back, frame_size * (row.frames - held_back));
            close(fd);
        });
        std::signal(SIGPIPE, SIG_IGN);
        const program_result result =
            run_build(build, arguments(file_side == 0 ? file : fifo, file_side == 0 ? fifo : file));
        writer.join();
        expect_result(result, expected, "", 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    either_input, changing_file,
    testing::Values(
        // 64 x 64, code 444: three pages a frame, cut at a frame's start.
        change_case{"source_file", 0, {"64", "64", "444"}, 12288, 3000, 12288 * 3000, 12288 * 100},
        change_case{"distorted_file", 1, {"64", "64", "444"}, 12288, 3000, 12288 * 3000, 12288 * 100},
        // 10 x 10, code 400: cut inside a frame and inside a page, whose
        // tail must not be read as frames of zeros.
        change_case{"source_file_cut_within_a_page", 0, {"10", "10", "400"}, 100, 13000, 1300000, 1200050},
        change_case{"distorted_file_cut_within_a_page", 1, {"10", "10", "400"}, 100, 13000, 1300000, 1200050},
        // Cut where the frame's compared bytes stay whole: in its chroma, or
        // before the last byte of an odd-sized interleaved frame.
        change_case{"source_file_cut_in_the_chroma", 0, {"64", "64", "420"}, 6144, 3000, 6144 * 3000,
                    6144 * 200 + 5000},
        change_case{"distorted_file_cut_in_the_chroma", 1, {"64", "64", "420"}, 6144, 3000, 6144 * 3000,
                    6144 * 200 + 5000},
        change_case{"large_frames_cut_in_the_chroma", 0, {"1024", "1024", "420"}, 1572864, 6, 1572864 * 6,
                    1572864 * 3 + 1200000},
        change_case{"interleaved_file_cut_before_last_byte", 1, {"3", "3", "420", "multiplex"}, 13,
                    100000, 1300000, 13 * 90000 + 12},
        // Frames that the file gains are read as reading in order reads them.
        change_case{"source_file_grows", 0, {"64", "64", "444"}, 12288, 300, 12288 * 100, 12288 * 300},
        change_case{"distorted_file_grows", 1, {"64", "64", "444"}, 12288, 300, 12288 * 100 + 50,
                    12288 * 300},
        // A distorted file that a decoder has not begun to write yet.
        change_case{"distorted_file_empty_at_first", 1, {"64", "64", "444"}, 12288, 300, 0, 12288 * 300}),
    [](const testing::TestParamInfo<change_case>& info) { return std::string(info.param.name); });

}  // namespace
