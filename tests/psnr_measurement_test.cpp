// SPDX-License-Identifier: BSD-2-Clause
// The measurement through every way inputs arrive, with one worker and
// several, files read by position and through maps: the mean must be the
// frame values added one by one in frame order, and no way of sharing the
// work may wait where reading in order would not.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <poll.h>
#include <span>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_geometry.h"
#include "frame_psnr.h"
#include "psnr_measurement.h"
#include "stream_reading.h"
#include "test_bytes.h"

namespace {

enum class arrival { file, file_from_offset, pipe };

const char* name_of(arrival way)
{
    return way == arrival::file ? "file" : way == arrival::file_from_offset ? "file at offset" : "pipe";
}

int file_holding(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    const int fd = memfd_create("sequence", MFD_CLOEXEC);
    const std::vector<std::uint8_t> lead(offset, 0x5A);
    EXPECT_TRUE(write_all(fd, lead.data(), lead.size()));
    EXPECT_TRUE(write_all(fd, bytes.data(), bytes.size()));
    lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    return fd;
}

// A pipe fed by a thread that writes the pieces in turn and then, if asked
// to stall, holds the pipe open until released or 30 s pass. Its result
// tells whether it had to wait that long.
struct fed_pipe {
    int read_end = -1;
    std::promise<void> release;
    std::future<bool> stalled_too_long;
};

void feed(fed_pipe& fed, std::vector<std::vector<std::uint8_t>> pieces, bool stall)
{
    std::signal(SIGPIPE, SIG_IGN);  // the measurement stops at the shorter input
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fed.read_end = ends[0];
    fed.stalled_too_long = std::async(std::launch::async, [fd = ends[1], pieces = std::move(pieces), stall,
                                                           released = fed.release.get_future()] {
        for (const auto& piece : pieces) {
            write_all(fd, piece.data(), piece.size());
        }
        const bool too_long =
            stall && released.wait_for(std::chrono::seconds(30)) == std::future_status::timeout;
        close(fd);
        return too_long;
    });
}

bool finish(fed_pipe& fed)
{
    fed.release.set_value();
    return fed.stalled_too_long.get();
}

// Oversubscribed here, so that the order of the values does not hang on
// timing.
constexpr int worker_counts[] = {1, 2, 3, 8};
constexpr file_access file_ways[] = {file_access::positioned_reads, file_access::maps};

measure_status measure(int source_fd, int distorted_fd, const frame_geometry& geometry, int workers,
                       double& average, file_access access = file_access::measured)
{
    return measure_sequences(source_fd, distorted_fd, geometry, access, average, workers);
}

std::string run_name(int workers, file_access access)
{
    return "workers: " + std::to_string(workers) +
           (access == file_access::maps ? ", maps" : ", positioned reads");
}

double sequential_mean(const std::vector<std::uint8_t>& source,
                       const std::vector<std::uint8_t>& distorted, const frame_geometry& geometry)
{
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const std::size_t pairs = std::min(source.size(), distorted.size()) / frame_bytes;
    double sum = 0.0;
    for (std::size_t f = 0; f < pairs; ++f) {
        const std::span<const std::uint8_t> a(source.data() + f * frame_bytes, frame_bytes);
        const std::span<const std::uint8_t> b(distorted.data() + f * frame_bytes, frame_bytes);
        sum += frame_psnr(frame_sse(a, b, geometry), geometry.luma_size);
    }
    return pairs > 0 ? sum / static_cast<double>(pairs) : 0.0;
}

// The mean of two sequences that arrive the given ways.
double measure_arriving(std::array<const std::vector<std::uint8_t>*, 2> bytes, std::array<arrival, 2> ways,
                        const frame_geometry& geometry, int workers, file_access access)
{
    fed_pipe pipes[2];
    int fds[2];
    for (int side = 0; side < 2; ++side) {
        if (ways[side] == arrival::pipe) {
            feed(pipes[side], {*bytes[side]}, false);
            fds[side] = pipes[side].read_end;
        } else {
            fds[side] = file_holding(*bytes[side], ways[side] == arrival::file ? 0 : 4099);
        }
    }
    double average = -1.0;
    EXPECT_EQ(measure(fds[0], fds[1], geometry, workers, average, access), measure_status::ok);
    for (int side = 0; side < 2; ++side) {
        close(fds[side]);  // a writer still blocked on it gets EPIPE
        if (pipes[side].read_end >= 0) {
            finish(pipes[side]);
        }
    }
    return average;
}

void expect_same_bits(double average, double expected)
{
    EXPECT_EQ(std::memcmp(&average, &expected, sizeof average), 0) << average << " vs " << expected;
}

struct sequence_case {
    const char* name;
    std::uint32_t width, height;
    std::int32_t code;
    bool interleaved;
    std::size_t source_frames, distorted_frames;
    std::size_t y4m_frame = 0;  // the source as Y4M with frames of this size, chroma rounded up
};

// The source's frames as Y4M: the same luma planes, other bytes to fill
// each frame, and one frame line with parameters among bare ones.
std::vector<std::uint8_t> as_y4m(const std::vector<std::uint8_t>& raw, const frame_geometry& geometry,
                                 std::size_t y4m_frame)
{
    const std::string header = "YUV4MPEG2 W" + std::to_string(geometry.width) + " H" +
                               std::to_string(geometry.height) + " C420jpeg\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const auto luma = static_cast<std::ptrdiff_t>(geometry.luma_size);
    for (std::size_t f = 0; f < raw.size() / frame_bytes; ++f) {
        const std::string line = f == 3 ? "FRAME Ixyz\n" : "FRAME\n";
        out.insert(out.end(), line.begin(), line.end());
        const auto at = raw.begin() + static_cast<std::ptrdiff_t>(f * frame_bytes);
        out.insert(out.end(), at, at + luma);
        out.resize(out.size() + y4m_frame - static_cast<std::size_t>(luma), 0x5A);
    }
    return out;
}

void PrintTo(const sequence_case& row, std::ostream* out)
{
    *out << row.name;
}

class measure_sequences_paths : public testing::TestWithParam<sequence_case> {};

TEST_P(measure_sequences_paths, give_the_sequential_sum_bit_for_bit)
{
    const sequence_case& row = GetParam();
    const frame_geometry geometry = make_frame_geometry(row.width, row.height, row.code, row.interleaved);
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const auto raw_source = random_bytes(frame_bytes * row.source_frames + frame_bytes / 2, 1);
    const auto distorted = random_bytes(frame_bytes * row.distorted_frames, 2);
    const double expected = sequential_mean(raw_source, distorted, geometry);
    const auto source = row.y4m_frame > 0 ? as_y4m(raw_source, geometry, row.y4m_frame) : raw_source;

    const arrival ways[] = {arrival::file, arrival::file_from_offset, arrival::pipe};
    for (const int workers : worker_counts) {
        for (const file_access access : file_ways) {
            for (const arrival source_way : ways) {
                for (const arrival distorted_way : ways) {
                    SCOPED_TRACE(std::string(name_of(source_way)) + " / " + name_of(distorted_way) +
                                 ", " + run_name(workers, access));
                    expect_same_bits(measure_arriving({&source, &distorted}, {source_way, distorted_way},
                                                      geometry, workers, access),
                                     expected);
                }
            }
        }
        if (row.y4m_frame > 0) {
            continue;
        }
        // One pipe named twice carries source and distorted frames in turn.
        SCOPED_TRACE("one pipe, workers: " + std::to_string(workers));
        std::vector<std::vector<std::uint8_t>> turns;
        for (std::size_t f = 0; f < std::min(row.source_frames, row.distorted_frames); ++f) {
            const auto at = static_cast<std::ptrdiff_t>(f * frame_bytes);
            const auto size = static_cast<std::ptrdiff_t>(frame_bytes);
            turns.emplace_back(source.begin() + at, source.begin() + at + size);
            turns.emplace_back(distorted.begin() + at, distorted.begin() + at + size);
        }
        fed_pipe one;
        feed(one, std::move(turns), false);
        double average = -1.0;
        EXPECT_EQ(measure(one.read_end, one.read_end, geometry, workers, average), measure_status::ok);
        expect_same_bits(average, expected);
        close(one.read_end);
        finish(one);
    }
}

INSTANTIATE_TEST_SUITE_P(
    sequences, measure_sequences_paths,
    testing::Values(
        // 3 MiB frames, compared in pieces; rings of two frames.
        sequence_case{"large_frames", 1024, 1024, 444, false, 5, 4},
        sequence_case{"large_frames_interleaved", 1024, 1024, 422, true, 3, 4},
        // Between half a piece and a piece: one piece a frame, luma only.
        sequence_case{"one_piece_frames", 300, 300, 444, false, 40, 41},
        // Many frames a batch, rings that wrap many times, a batch cut short.
        sequence_case{"small_frames", 37, 11, 420, false, 9001, 9000},
        sequence_case{"odd_sized_interleaved_frames", 3, 3, 420, true, 20000, 20001},
        sequence_case{"one_frame", 16, 16, 400, false, 1, 1},
        sequence_case{"no_whole_pair", 16, 16, 400, false, 0, 3},
        // Y4M beside raw: frames of other sizes on each side, frames moved
        // by a frame line with parameters.
        sequence_case{"y4m_small_odd_frames", 37, 11, 420, false, 9001, 9000, 635},
        sequence_case{"y4m_large_frames", 1024, 1024, 420, false, 5, 4, 1572864}),
    [](const testing::TestParamInfo<sequence_case>& info) { return std::string(info.param.name); });

// A stream that stalls after more frames than reading in order needs: the
// run ends at once, with one worker and with two.
TEST(measurement_waits, not_on_a_stalled_source_past_the_other_input_s_end)
{
    const frame_geometry small = make_frame_geometry(16, 16, 400, false);
    const frame_geometry large = make_frame_geometry(1024, 1024, 444, false);
    for (const frame_geometry& geometry : {small, large}) {
        const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
        const auto source = random_bytes(frame_bytes * 3, 1);
        const auto distorted = random_bytes(frame_bytes, 2);
        const double expected = sequential_mean(source, distorted, geometry);
        for (const int workers : worker_counts) {
            for (const bool distorted_is_pipe : {false, true}) {
                SCOPED_TRACE(std::to_string(frame_bytes) + " bytes a frame, workers: " +
                             std::to_string(workers) + (distorted_is_pipe ? ", two pipes" : ", pipe and file"));
                fed_pipe stalled;
                feed(stalled, {source}, true);
                fed_pipe other;
                int distorted_fd = -1;
                if (distorted_is_pipe) {
                    feed(other, {distorted}, false);
                    distorted_fd = other.read_end;
                } else {
                    distorted_fd = file_holding(distorted, 0);
                }
                double average = -1.0;
                EXPECT_EQ(measure(stalled.read_end, distorted_fd, geometry, workers, average),
                          measure_status::ok);
                expect_same_bits(average, expected);
                close(stalled.read_end);  // a writer still blocked on it gets EPIPE
                close(distorted_fd);
                EXPECT_FALSE(finish(stalled)) << "waited for the stalled source";
                if (distorted_is_pipe) {
                    finish(other);
                }
            }
        }
    }
}

// Two pipes fed by one writer that writes the first pipe up to `lead` bytes
// ahead of the second, a chunk at a time. Like tee (one chunk ahead, frames
// larger than a pipe holds), reading a whole frame of one pipe before the
// other deadlocks. Unevenly (the first pipe a ring and a pipe ahead), the
// writer waits on the first pipe while a worker waits on the second unless
// the room that a compared frame leaves in the first ring wakes it.
TEST(measurement_waits, not_on_one_pipe_while_the_writer_waits_on_the_other)
{
    struct schedule {
        const char* name;
        std::uint32_t height;  // of 1024-wide frames, code 422
        std::size_t frames;
        std::size_t chunk;
        std::size_t lead;
    };
    const schedule rows[] = {
        {"tee", 1024, 4, 65536, 65536},
        {"uneven", 512, 12, std::size_t{1} << 20, std::size_t{3} << 20},
    };
    for (const schedule& row : rows) {
        const frame_geometry geometry = make_frame_geometry(1024, row.height, 422, false);
        const auto bytes = random_bytes(static_cast<std::size_t>(geometry.frame_size) * row.frames, 3);
        for (const int workers : worker_counts) {
            SCOPED_TRACE(std::string(row.name) + ", workers: " + std::to_string(workers));
            std::signal(SIGPIPE, SIG_IGN);
            int first[2];
            int second[2];
            ASSERT_EQ(pipe2(first, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(second, O_CLOEXEC), 0);
            // The pipes psnr asks for where it can: a writer further ahead
            // than a ring and a pipe hold blocks any reader.
            for (const int fd : {first[1], second[1]}) {
                fcntl(fd, F_SETPIPE_SZ, 1 << 20);
            }
            // Gives up after 30 s without progress, so that a deadlock fails
            // the test instead of hanging it.
            auto gave_up = std::async(std::launch::async, [&] {
                std::size_t written[2] = {0, 0};
                bool stuck = false;
                while (written[1] < bytes.size() && !stuck) {
                    const int pipe = written[0] < bytes.size() && written[0] < written[1] + row.lead ? 0 : 1;
                    const int fd = pipe == 0 ? first[1] : second[1];
                    const std::size_t length = std::min(row.chunk, bytes.size() - written[pipe]);
                    pollfd writable{fd, POLLOUT, 0};
                    stuck = poll(&writable, 1, 30000) != 1 || !write_all(fd, bytes.data() + written[pipe], length);
                    written[pipe] += length;
                }
                close(first[1]);
                close(second[1]);
                return stuck;
            });
            double average = -1.0;
            EXPECT_EQ(measure(first[0], second[0], geometry, workers, average), measure_status::ok);
            EXPECT_FALSE(gave_up.get()) << "the reader waited on one pipe while the writer waited on the other";
            EXPECT_EQ(average, 0.0);
            close(first[0]);
            close(second[0]);
        }
    }
}

// A signal caught by a handler that does not restart system calls, as a
// program that embeds the measurement may install, interrupts a wait on an
// empty pipe; the wait goes on until the bytes come.
TEST(measurement_waits, go_on_through_signals_that_interrupt_them)
{
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const std::vector<std::pair<const char*, std::function<bool(int)>>> waits = {
        {"read", [](int fd) {
             std::uint8_t byte = 0;
             std::size_t got = 0;
             return read_stream(fd, {&byte, 1}, got) == stream_read::some && got == 1;
         }},
        {"poll", [](int fd) {
             bool ready = false;
             bool woken = false;
             return wait_for_streams({&fd, 1}, -1, {&ready, 1}, woken) && ready;
         }},
    };
    for (const auto& [name, wait] : waits) {
        SCOPED_TRACE(name);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const pthread_t waiter = pthread_self();
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::uint8_t byte = 1;
            write_all(ends[1], &byte, 1);
        });
        EXPECT_TRUE(wait(ends[0]));
        interrupter.join();
        close(ends[0]);
        close(ends[1]);
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
