// SPDX-License-Identifier: BSD-2-Clause
// No way of sharing the measurement's work may wait where reading in order
// would not: not on a stalled stream past the other input's end, not on one
// pipe while its writer waits on the other, and not through signals.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>

#include "measurement_inputs.h"
#include "platform/stream_reading.h"

namespace {

// A stream that stalls after more frames than reading in order needs: the
// run ends at once, with one worker and with several.
TEST(measurement_waits, not_on_a_stalled_stream_past_the_other_input_s_end)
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
            // Beside a source file with no whole frame, reading in order
            // ends at the source's first frame, before the distorted stream
            // has given a byte.
            fed_pipe stalled;
            feed(stalled, {}, true);
            const int source_fd = file_holding(random_bytes(frame_bytes / 2, 3), 0);
            double average = -1.0;
            EXPECT_EQ(measure(source_fd, stalled.read_end, geometry, workers, average), measure_status::ok);
            EXPECT_EQ(average, 0.0);
            close(stalled.read_end);
            close(source_fd);
            EXPECT_FALSE(finish(stalled)) << "waited for the stalled distorted stream";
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
