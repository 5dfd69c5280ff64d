// SPDX-License-Identifier: BSD-2-Clause
// Inputs as users give them: pipes, FIFOs, standard input, files over 2 GiB,
// files that shrink while they are measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

struct reading_case {
    const char* name;
    std::vector<std::string> geometry;
    std::size_t frame_size;
    std::size_t source_frames;
    std::size_t distorted_frames;
};

void PrintTo(const reading_case& row, std::ostream* out)
{
    *out << row.name;
}

class reading_paths : public psnr_run, public testing::WithParamInterface<reading_case> {
protected:
    std::vector<std::string> arguments(const std::string& source, const std::string& distorted)
    {
        const reading_case& row = GetParam();
        std::vector<std::string> words(row.geometry.begin(), row.geometry.begin() + 3);
        words.push_back(source);
        words.push_back(distorted);
        words.insert(words.end(), row.geometry.begin() + 3, row.geometry.end());
        return words;
    }
};

TEST_P(reading_paths, pipes_and_files_give_the_same_result)
{
    const reading_case& row = GetParam();
    const auto source = random_bytes(row.frame_size * row.source_frames + row.frame_size / 3, 1);
    auto distorted = random_bytes(row.frame_size * row.distorted_frames, 2);
    std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(row.frame_size),
              distorted.begin());  // one identical frame pair
    const std::string source_file = write_file("source.yuv", source);
    const std::string distorted_file = write_file("distorted.yuv", distorted);

    const program_result from_files = run_psnr(arguments(source_file, distorted_file));
    ASSERT_EQ(from_files.status, 0) << from_files.err;
    ASSERT_EQ(from_files.out.rfind("avgerage psnr:", 0), 0U);
    EXPECT_NE(from_files.out, "avgerage psnr:0.000000\n");

    const std::string fifo_a = path("a.fifo");
    const std::string fifo_b = path("b.fifo");
    ASSERT_EQ(mkfifo(fifo_a.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_b.c_str(), 0600), 0);
    {
        std::thread writer = feed_fifo(fifo_a, {source});
        EXPECT_EQ(run_psnr(arguments(fifo_a, distorted_file)).out, from_files.out) << "source piped";
        writer.join();
    }
    {
        std::thread writer = feed_fifo(fifo_b, {distorted});
        EXPECT_EQ(run_psnr(arguments(source_file, fifo_b)).out, from_files.out) << "distorted piped";
        writer.join();
    }
    {
        std::thread writer_a = feed_fifo(fifo_a, {source});
        std::thread writer_b = feed_fifo(fifo_b, {distorted});
        EXPECT_EQ(run_psnr(arguments(fifo_a, fifo_b)).out, from_files.out) << "both piped";
        writer_a.join();
        writer_b.join();
    }
    {
        // One pipe named twice carries source and distorted frames in turn.
        std::vector<std::vector<std::uint8_t>> turns;
        const std::size_t pairs = std::min(row.source_frames, row.distorted_frames);
        for (std::size_t f = 0; f < pairs; ++f) {
            const auto at = static_cast<std::ptrdiff_t>(f * row.frame_size);
            const auto size = static_cast<std::ptrdiff_t>(row.frame_size);
            turns.emplace_back(source.begin() + at, source.begin() + at + size);
            turns.emplace_back(distorted.begin() + at, distorted.begin() + at + size);
        }
        std::thread writer = feed_fifo(fifo_a, std::move(turns));
        EXPECT_EQ(run_psnr(arguments(fifo_a, fifo_a)).out, from_files.out) << "one pipe";
        writer.join();
    }
    EXPECT_EQ(run_psnr(arguments("/dev/stdin", distorted_file), output_target::pipe, source_file).out,
              from_files.out)
        << "source on standard input";
    EXPECT_EQ(run_psnr(arguments(source_file, "/dev/stdin"), output_target::pipe, distorted_file).out,
              from_files.out)
        << "distorted on standard input";

    // As a shell passes them: a pipeline into standard input, and process
    // substitution for either input or both.
    const std::vector<std::pair<std::string, std::vector<std::string>>> shell_runs = {
        {"cat " + source_file + " | ", arguments("/dev/stdin", distorted_file)},
        {"cat " + distorted_file + " | ", arguments(source_file, "/dev/stdin")},
        {"", arguments("<(cat " + source_file + ")", distorted_file)},
        {"", arguments(source_file, "<(cat " + distorted_file + ")")},
        {"", arguments("<(cat " + source_file + ")", "<(cat " + distorted_file + ")")},
    };
    for (const auto& [pipeline, words] : shell_runs) {
        std::string script = pipeline + "exec " PSNR_COMMAND;
        for (const std::string& word : words) {
            script += " " + word;
        }
        SCOPED_TRACE(script);
        const program_result through_shell = run_program("/bin/bash", {"-c", script});
        EXPECT_EQ(through_shell.out, from_files.out);
        EXPECT_EQ(through_shell.err, "");
        EXPECT_EQ(through_shell.status, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    sequences, reading_paths,
    testing::Values(
        // Frames of several MiB: one frame per batch, alternating between both workers.
        reading_case{"large_frames_planar", {"1024", "1024", "444"}, 3145728, 7, 6},
        reading_case{"large_frames_interleaved", {"1024", "1024", "422", "multiplex"}, 2097152, 5, 6},
        // Small frames: many frames per batch, and several batches.
        reading_case{"small_frames_planar", {"37", "11", "420"}, 610, 20000, 19999},
        reading_case{"small_frames_interleaved", {"5", "3", "444", "multiplex"}, 45, 3, 3}),
    [](const testing::TestParamInfo<reading_case>& info) { return std::string(info.param.name); });

}  // namespace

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
            // after waits for the change.
            const std::size_t held_back = std::min(whole_before, kept_frames) - 1;
            write_all(fd, streamed.data(), frame_size * held_back);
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
                    12288 * 300}),
    [](const testing::TestParamInfo<change_case>& info) { return std::string(info.param.name); });

TEST_F(psnr_run, the_end_of_one_pipe_is_not_held_up_by_the_other)
{
    // Frames of 3 MiB: the source has three, then stalls with its writer
    // still open; the distorted input has one. A plain reading of source
    // frame, distorted frame, and so on, never waits for the third.
    constexpr std::size_t frame_size = 1024 * 1024 * 3;
    const auto source = random_bytes(frame_size * 3, 1);
    const auto distorted = random_bytes(frame_size, 2);
    const std::string expected = run_psnr({"1024", "1024", "444",
                                           write_file("source.yuv", first_bytes(source, frame_size)),
                                           write_file("distorted.yuv", distorted)})
                                     .out;

    const std::string source_fifo = path("source.fifo");
    const std::string distorted_fifo = path("distorted.fifo");
    ASSERT_EQ(mkfifo(source_fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(distorted_fifo.c_str(), 0600), 0);
    stalling_writer source_writer(source_fifo, source);
    std::thread distorted_writer = feed_fifo(distorted_fifo, {distorted});
    const program_result result = run_psnr({"1024", "1024", "444", source_fifo, distorted_fifo});
    const bool stalled_too_long = source_writer.finish();
    distorted_writer.join();
    expect_result(result, expected, "", 0);
    EXPECT_FALSE(stalled_too_long) << "psnr waited for the stalled source";
}

TEST_F(psnr_run, inputs_over_2_gib_are_measured_whole)
{
    // 2050 frames of 1 MiB, zero but for one sample of the first frame and
    // one of the last, which lies past the 2 GiB mark.
    constexpr off_t frame_size = 1 << 20;
    constexpr off_t frames = 2050;
    const std::string source = path("source.yuv");
    const std::string distorted = path("distorted.yuv");
    for (const std::string& name : {source, distorted}) {
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, frame_size * frames + (name == source ? 1000 : 0)), 0);
        if (name == distorted) {
            const std::uint8_t first = 1;
            const std::uint8_t last = 16;
            ASSERT_EQ(pwrite(fd, &first, 1, 5), 1);
            ASSERT_EQ(pwrite(fd, &last, 1, frame_size * (frames - 1) + 777), 1);
        }
        close(fd);
    }
    ASSERT_GT(frame_size * (frames - 1), off_t{1} << 31);

    // (108.336803 + 84.254403) / 2050
    expect_average(run_psnr({"1024", "1024", "400", source, distorted}), "0.093947");
    const program_result piped = run_program(
        "/bin/bash", {"-c", "exec " PSNR_COMMAND " 1024 1024 400 <(cat " + source + ") " + distorted});
    expect_average(piped, "0.093947");
}

}  // namespace

namespace {

// Two streams are read at once, yet the outcome is that of reading source
// frame, distorted frame, and so on: a distorted input that fails at once is
// reported only if the source's first frame, which arrives later, is whole,
// also where that frame is read piece by piece.
TEST_F(psnr_run, the_source_frame_decides_whether_a_distorted_failure_counts)
{
    struct case_row {
        std::string side;  // width and height
        std::size_t source_bytes;
        std::string out;
        std::string err;
        int status;
    };
    const std::vector<case_row> rows = {
        {"4", 16, "", " Error reading decodedfile.\n", 1},
        {"4", 15, "avgerage psnr:0.000000\n", "", 0},
        {"1024", 1 << 20, "", " Error reading decodedfile.\n", 1},
        {"1024", (1 << 20) - 1, "avgerage psnr:0.000000\n", "", 0},
    };
    const std::string fifo = path("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.source_bytes);
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::vector<std::uint8_t> frame(row.source_bytes, 7);
            write_all(fd, frame.data(), frame.size());
            close(fd);
        });
        expect_result(run_psnr({row.side, row.side, "400", fifo, "/proc/self/mem"}), row.out, row.err,
                      row.status);
        writer.join();
    }
}

}  // namespace
