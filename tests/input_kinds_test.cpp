// SPDX-License-Identifier: BSD-2-Clause
// Inputs as users give them: pipes, FIFOs, standard input, files over 2 GiB.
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
