// Faults that systems and hostile users inflict on a run: read errors from a
// file system, a stray bus error, a file that shrinks mid-page, a pipe that
// stalls, a closed standard input, a small address-space limit.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "end_to_end.h"
#include "faulty_bytes.h"
#include "run_program.h"
#include "test_bytes.h"

namespace {

std::vector<std::uint8_t> head(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Holds a FIFO open for writing after writing `bytes`, as a producer that
// stalls would, until released or 30 s pass; tells whether it had to wait
// that long.
struct stalling_writer {
    std::promise<void> release;
    std::future<bool> waited_too_long;

    stalling_writer(const std::string& fifo, std::vector<std::uint8_t> bytes)
    {
        std::signal(SIGPIPE, SIG_IGN);
        waited_too_long = std::async(std::launch::async, [fifo, bytes = std::move(bytes),
                                                          released = release.get_future()] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) {
                return false;
            }
            write_all(fd, bytes.data(), bytes.size());
            const bool too_long =
                released.wait_for(std::chrono::seconds(30)) == std::future_status::timeout;
            close(fd);
            return too_long;
        });
    }

    bool finish()
    {
        release.set_value();
        return waited_too_long.get();
    }
};

#ifdef PSNR_FAULTY_FILE_SYSTEM

// 64 x 64 frames of code 400 fill one page each; the file system fails to
// read from frame 25 on, and a healthy file differs by one in every byte.
class file_system_faults : public psnr_run {
protected:
    static constexpr std::size_t frame_size = 4096;
    static constexpr std::size_t frames = 40;

    void SetUp() override
    {
        psnr_run::SetUp();
        mount_point_ = path("mount");
        ASSERT_EQ(mkdir(mount_point_.c_str(), 0700), 0);
        helper_ = start_program(PSNR_FAULTY_FILE_SYSTEM,
                                {mount_point_, std::to_string(frame_size * frames),
                                 std::to_string(frame_size * 25)});
        for (int tries = 0; tries < 100 && !fs::exists(faulty()); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        mounted_ = fs::exists(faulty());
    }

    void TearDown() override
    {
        umount2(mount_point_.c_str(), MNT_DETACH);
        const program_result helper = finish_program(helper_);
        if (!mounted_) {
            std::fprintf(stderr, "FUSE helper: %s\n", helper.err.c_str());
        }
        psnr_run::TearDown();
    }

    std::string faulty() const { return mount_point_ + "/sequence.yuv"; }

    std::string healthy(std::size_t frame_count)
    {
        std::vector<std::uint8_t> bytes(frame_size * frame_count);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(faulty_byte(i) ^ 1);
        }
        return write_file("healthy_" + std::to_string(frame_count) + ".yuv", bytes);
    }

    std::string mount_point_;
    started_program helper_{};
    bool mounted_ = false;
};

TEST_F(file_system_faults, are_reported_where_reading_in_order_meets_them)
{
    if (!mounted_) {
        GTEST_SKIP() << "no FUSE mount here";
    }
    const std::string whole = healthy(frames);
    expect_failure(run_psnr({"64", "64", "400", whole, faulty()}), " Error reading decodedfile.\n");
    expect_failure(run_psnr({"64", "64", "400", faulty(), whole}), " Error reading sourcefile.\n");
    expect_failure(run_psnr({"64", "64", "400", faulty(), faulty(), "multiplex"}),
                   " Error reading sourcefile.\n");
    // A shorter partner ends the run before the fault.
    expect_average(run_psnr({"64", "64", "400", faulty(), healthy(20)}), "48.130804");
    expect_average(run_psnr({"64", "64", "400", healthy(25), faulty()}), "48.130804");
}

#endif

#ifndef PSNR_SANITIZED
// Sanitizer runtimes catch SIGBUS themselves.
TEST_F(psnr_run, a_bus_error_sent_from_outside_ends_the_process)
{
    const std::string file = write_file("source.yuv", random_bytes(4096 * 10, 1));
    const std::string fifo = path("distorted.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    stalling_writer writer(fifo, random_bytes(4096 + 100, 2));
    const started_program psnr = start_program(PSNR_EXECUTABLE, {"64", "64", "400", file, fifo});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(psnr.pid, SIGBUS);
    const program_result result = finish_program(psnr);
    writer.finish();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 128 + SIGBUS);
}
#endif

// The file shrinks to the middle of a frame and of a page while a FIFO holds
// back the frames that would be compared against the rest: the frame cut
// short is not compared, nor anything after it.
TEST_F(psnr_run, a_file_shrunk_within_a_page_ends_at_its_last_whole_frame)
{
    constexpr std::size_t frame_size = 100;  // 10 x 10, code 400
    constexpr std::size_t kept = 12000;      // more than a pipe holds
    constexpr std::size_t frames = 13000;
    const std::vector<std::uint8_t> inputs[2] = {random_bytes(frame_size * frames, 1),
                                                 random_bytes(frame_size * frames, 2)};
    const std::string expected =
        run_psnr({"10", "10", "400", write_file("source_head.yuv", head(inputs[0], frame_size * kept)),
                  write_file("distorted_head.yuv", head(inputs[1], frame_size * kept))})
            .out;
    for (int file_side = 0; file_side < 2; ++file_side) {
        SCOPED_TRACE(file_side);
        const std::string file = write_file("shrinking.yuv", inputs[file_side]);
        const std::string fifo = path("stream.fifo" + std::to_string(file_side));
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::vector<std::uint8_t>& streamed = inputs[1 - file_side];
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0) {
                return;
            }
            // Reading in order may read the file's frame k once the FIFO's
            // frame k - 1 is in: the last frame kept waits for the shrink.
            write_all(fd, streamed.data(), frame_size * (kept - 1));
            EXPECT_EQ(truncate(file.c_str(), static_cast<off_t>(frame_size * kept + 50)), 0);
            write_all(fd, streamed.data() + frame_size * (kept - 1), frame_size * (frames - kept + 1));
            close(fd);
        });
        std::signal(SIGPIPE, SIG_IGN);
        const program_result result =
            run_psnr({"10", "10", "400", file_side == 0 ? file : fifo, file_side == 0 ? fifo : file});
        writer.join();
        expect_result(result, expected, "", 0);
    }
}

TEST_F(psnr_run, a_stalled_source_pipe_is_not_waited_on_past_a_shorter_file)
{
    constexpr std::size_t frame_size = 256;  // 16 x 16, code 400
    const auto source = random_bytes(frame_size * 100, 1);
    const std::string distorted = write_file("distorted.yuv", random_bytes(frame_size * 50, 2));
    const std::string expected =
        run_psnr({"16", "16", "400", write_file("source.yuv", head(source, frame_size * 50)), distorted})
            .out;
    const std::string fifo = path("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    stalling_writer writer(fifo, source);
    const program_result result = run_psnr({"16", "16", "400", fifo, distorted});
    EXPECT_FALSE(writer.finish()) << "psnr waited for the stalled source";
    expect_result(result, expected, "", 0);
}

TEST_F(psnr_run, a_closed_standard_input_cannot_be_named_as_an_input)
{
    const std::string frames = write_file("frames.yuv", random_bytes(32, 1));
    expect_failure(run_psnr({"4", "4", "400", frames, "/dev/stdin"}, output_target::pipe, ""),
                   " Error opening decodedfile.\n");
    expect_failure(run_psnr({"4", "4", "400", "/dev/stdin", frames}, output_target::pipe, ""),
                   " Error opening sourcefile.\n");
    expect_average(run_psnr({"4", "4", "400", frames, frames}, output_target::pipe, ""), "0.000000");
}

#ifndef PSNR_SANITIZED
// Sanitizer runtimes reserve far more address space than this limit allows.
TEST_F(psnr_run, files_are_measured_within_a_small_address_space)
{
    constexpr std::size_t frame_size = 1920 * 1080 * 3 / 2;
    const std::string source = write_file("source.yuv", random_bytes(frame_size * 8, 1));
    const std::string distorted = write_file("distorted.yuv", random_bytes(frame_size * 8, 2));
    const std::string expected = run_psnr({"1920", "1080", "420", source, distorted}).out;
    ASSERT_NE(expected, "avgerage psnr:0.000000\n");
    for (const std::string mode : {"", " multiplex"}) {
        SCOPED_TRACE(mode);
        const program_result limited = run_program(
            "/bin/bash", {"-c", "ulimit -v 32768 && exec " PSNR_EXECUTABLE " 1920 1080 420 " +
                                    source + " " + distorted + mode});
        const std::string unlimited =
            mode.empty() ? expected
                         : run_psnr({"1920", "1080", "420", source, distorted, "multiplex"}).out;
        expect_result(limited, unlimited, "", 0);
    }
}
#endif

}  // namespace
