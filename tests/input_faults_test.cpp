// SPDX-License-Identifier: BSD-2-Clause
// Faults that systems and hostile users inflict on a run: read errors from a
// file system, a stray bus error, a pipe that stalls, a closed standard
// input, a small address-space limit. Files that shrink are in
// input_kinds_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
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

// Tests that cannot run in this build are skipped with the reason.
#ifdef PSNR_SANITIZED
constexpr bool sanitized = true;
#else
// Each flag is set by a build macro, and the tests below use it to skip what that build cannot
// run.
constexpr bool sanitized = false;
#endif
#ifdef PSNR_EMULATED
constexpr bool emulated = true;
#else
constexpr bool emulated = false;
#endif
#ifdef PSNR_POSIX_ONLY
constexpr bool posix_only = true;
#else
constexpr bool posix_only = false;
#endif
#ifndef PSNR_FAULTY_FILE_SYSTEM
// Without the helper's path the string is empty, which file_system_faults takes as a reason to
// skip.
#define PSNR_FAULTY_FILE_SYSTEM ""
#endif
constexpr std::string_view faulty_file_system = PSNR_FAULTY_FILE_SYSTEM;

// 64 x 64 frames of code 400 fill one page each; the file system fails to
// read from frame 25 on, and a healthy file differs by one in every byte.
class file_system_faults : public psnr_run {
protected:
    // 64 x 64 in code 400 is 4096 bytes, one page per frame.
    static constexpr std::size_t frame_size = 4096;
    static constexpr std::size_t frames = 40;

    // The helper gets the file size, 40 frames, and the fault offset, 25 × 4096. Reads that reach
    // past byte 102400 fail with EIO. The file is polled every 50 ms, up to 100 times (about five
    // seconds), and mounted_ records whether it appeared.
    void SetUp() override
    {
        psnr_run::SetUp();
        if (faulty_file_system.empty()) {
            GTEST_SKIP() << "built without libfuse3 (Debian: pkg-config libfuse3-dev fuse3)";
        }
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
        // When the helper is missing, SetUp skipped before starting it, so there is nothing to
        // unmount.
        if (faulty_file_system.empty()) {
            psnr_run::TearDown();
            return;
        }
        // The lazy unmount ends the helper, which stays in the foreground until it is unmounted,
        // so finish_program can then collect it.
        umount2(mount_point_.c_str(), MNT_DETACH);
        const program_result helper = finish_program(helper_);
        if (!mounted_) {
            // The helper's error text is shown only when the mount never appeared, to explain the
            // skip.
            std::fprintf(stderr, "FUSE helper: %s\n", helper.err.c_str());
        }
        psnr_run::TearDown();
    }

    std::string faulty() const { return mount_point_ + "/sequence.yuv"; }

    // XOR with 1 changes every byte by exactly one. Each 4096-sample frame then has an error sum
    // of 4096 against the faulty file, giving 48.130804.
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
        GTEST_SKIP() << "no FUSE mount here: it needs root and /dev/fuse";
    }
    const std::string whole = healthy(frames);
    const std::string short_source = healthy(20);
    const std::string short_distorted = healthy(25);
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        // Reading the faulty file past frame 24 fails, and the message names whichever argument it
        // was. When it is named twice, multiplexed, the source is the one reported.
        expect_failure(run_build(build, {"64", "64", "400", whole, faulty()}), " Error reading decodedfile.\n");
        expect_failure(run_build(build, {"64", "64", "400", faulty(), whole}), " Error reading sourcefile.\n");
        expect_failure(run_build(build, {"64", "64", "400", faulty(), faulty(), "multiplex"}),
                       " Error reading sourcefile.\n");
        // A shorter partner ends the run before the fault.
        expect_average(run_build(build, {"64", "64", "400", faulty(), short_source}), "48.130804");
        expect_average(run_build(build, {"64", "64", "400", short_distorted, faulty()}), "48.130804");
    }
}

// Only the first frame and 100 bytes reach the FIFO, so psnr is still waiting when SIGBUS arrives
// from kill. The process must die of the signal, with status 128 + SIGBUS, and print nothing.
TEST_F(psnr_run, a_bus_error_sent_from_outside_ends_the_process)
{
    if (sanitized) {
        GTEST_SKIP() << "sanitizer runtimes catch SIGBUS themselves";
    }
    const std::string file = write_file("source.yuv", random_bytes(4096 * 10, 1));
    const std::string fifo = path("distorted.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        stalling_writer writer(fifo, random_bytes(4096 + 100, 2));
        const started_program psnr = start_psnr({"64", "64", "400", file, fifo}, output_target::pipe,
                                                "/dev/null", build);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(psnr.pid, SIGBUS);
        const program_result result = finish_program(psnr);
        writer.finish();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 128 + SIGBUS);
    }
}

// Counted while psnr waits for a stalled source: one thread per processor
// that taskset leaves it.
TEST_F(psnr_run, workers_follow_the_processors_psnr_may_run_on)
{
    // The process is counted through its /proc task entries 300 ms in, while the source FIFO
    // stalls. With one processor allowed there must be one task; with "0,1" there must be two.
    // That case runs only where at least two processors are online. SIGKILL then ends psnr.
    if (sanitized || emulated || posix_only) {
        GTEST_SKIP() << "sanitizer runtimes and the emulator run threads of their own, and other "
                        "POSIX systems have no affinity mask to follow";
    }
    const std::string distorted = write_file("distorted.yuv", random_bytes(256 * 100, 1));
    const std::string fifo = path("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::pair<std::string, std::size_t>> rows = {{"0", 1}};
    if (sysconf(_SC_NPROCESSORS_ONLN) >= 2) {
        rows.emplace_back("0,1", 2);
    }
    for (const auto& [processors, threads] : rows) {
        SCOPED_TRACE(processors);
        stalling_writer writer(fifo, random_bytes(256 * 10, 2));
        const started_program psnr =
            start_program("/usr/bin/taskset", {"-c", processors, PSNR_EXECUTABLE, "16", "16", "400", fifo, distorted});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto tasks = fs::path("/proc") / std::to_string(psnr.pid) / "task";
        EXPECT_EQ(std::distance(fs::directory_iterator(tasks), fs::directory_iterator()), threads);
        kill(psnr.pid, SIGKILL);
        finish_program(psnr);
        writer.finish();
    }
}

TEST_F(psnr_run, a_stalled_source_pipe_is_not_waited_on_past_a_shorter_file)
{
    // The source has 100 frames through a FIFO, and the distorted file only 50. The output must
    // equal that of a run on the first 50 source frames, and the writer's finish must return
    // false.
    constexpr std::size_t frame_size = 256;  // 16 x 16, code 400
    const auto source = random_bytes(frame_size * 100, 1);
    const std::string distorted = write_file("distorted.yuv", random_bytes(frame_size * 50, 2));
    const std::string expected =
        run_psnr({"16", "16", "400", write_file("source.yuv", first_bytes(source, frame_size * 50)), distorted})
            .out;
    const std::string fifo = path("source.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        stalling_writer writer(fifo, source);
        const program_result result = run_build(build, {"16", "16", "400", fifo, distorted});
        EXPECT_FALSE(writer.finish()) << "psnr waited for the stalled source";
        expect_result(result, expected, "", 0);
    }
}

// The empty string passed as standard input gives psnr a closed one. Naming /dev/stdin then fails
// to open under the matching message, while plain files still measure.
TEST_F(psnr_run, a_closed_standard_input_cannot_be_named_as_an_input)
{
    const std::string frames = write_file("frames.yuv", random_bytes(32, 1));
    for (const std::string& build : psnr_builds()) {
        SCOPED_TRACE(build);
        const auto closed_stdin = [&](const std::vector<std::string>& arguments) {
            return finish_program(start_psnr(arguments, output_target::pipe, "", build));
        };
        expect_failure(closed_stdin({"4", "4", "400", frames, "/dev/stdin"}), " Error opening decodedfile.\n");
        expect_failure(closed_stdin({"4", "4", "400", "/dev/stdin", frames}), " Error opening sourcefile.\n");
        expect_average(closed_stdin({"4", "4", "400", frames, frames}), "0.000000");
    }
}

constexpr const char* address_space_reason =
    "sanitizer runtimes and the emulator reserve far more address space than the limit allows";

// Eight 1920x1080 frames of 420 at 3110400 bytes each come to about 24.9 MB. Under ulimit -v of
// 32768 KiB, planar and multiplex runs must print what unlimited runs print.
TEST_F(psnr_run, files_are_measured_within_a_small_address_space)
{
    if (sanitized || emulated) {
        GTEST_SKIP() << address_space_reason;
    }
    constexpr std::size_t frame_size = 1920 * 1080 * 3 / 2;
    const std::string source = write_file("source.yuv", random_bytes(frame_size * 8, 1));
    const std::string distorted = write_file("distorted.yuv", random_bytes(frame_size * 8, 2));
    const std::string expected = run_psnr({"1920", "1080", "420", source, distorted}).out;
    // Random inputs make the expected average non-zero, so a limited run that compared nothing
    // could not match it.
    ASSERT_NE(expected, "avgerage psnr:0.000000\n");
    for (const std::string& build : psnr_builds()) {
        for (const std::string mode : {"", " multiplex"}) {
            SCOPED_TRACE(build + mode);
            const program_result limited =
                run_program("/bin/bash", {"-c", "ulimit -v 32768 && exec " PSNR_LAUNCHER + build +
                                                    " 1920 1080 420 " + source + " " + distorted + mode});
            const std::string unlimited =
                mode.empty() ? expected
                             : run_psnr({"1920", "1080", "420", source, distorted, "multiplex"}).out;
            expect_result(limited, unlimited, "", 0);
        }
    }
}

// A stream's frames are held whole in memory: two frames of 2 GiB do not fit
// under a limit of 1 GiB.
TEST_F(psnr_run, memory_that_cannot_be_had_is_reported)
{
    // A 715827882x1 frame in code 444 is 2147483646 bytes. Reading /dev/zero as a stream under a
    // 1048576 KiB limit must end with the memory message, even though the distorted file holds
    // only 16 bytes.
    if (sanitized || emulated) {
        GTEST_SKIP() << address_space_reason;
    }
    const std::string file = write_file("distorted.yuv", random_bytes(16, 1));
    const program_result limited = run_program(
        "/bin/bash", {"-c", "ulimit -v 1048576 && exec " PSNR_COMMAND " 715827882 1 444 /dev/stdin " +
                                file + " </dev/zero"});
    expect_failure(limited, " Not enough memory.\n");
}

}  // namespace
