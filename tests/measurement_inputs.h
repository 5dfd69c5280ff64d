// SPDX-License-Identifier: BSD-2-Clause
// What the measurement tests share: inputs as files and fed pipes, the
// worker counts they run with, and the mean that reading in order gives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <span>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "frames/frame_geometry.h"
#include "frames/frame_psnr.h"
#include "reading/psnr_measurement.h"
#include "test_bytes.h"

inline int file_holding(const std::vector<std::uint8_t>& bytes, std::size_t offset)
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

inline void feed(fed_pipe& fed, std::vector<std::vector<std::uint8_t>> pieces, bool stall)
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

inline bool finish(fed_pipe& fed)
{
    fed.release.set_value();
    return fed.stalled_too_long.get();
}

// Oversubscribed here, so that the order of the values does not hang on
// timing.
inline constexpr int worker_counts[] = {1, 2, 3, 8};

// Each frame's value as the run reports it, with its index.
struct reported_frame {
    std::int64_t index;
    frame_value value;
};

inline measure_status measure(int source_fd, int distorted_fd, const frame_geometry& geometry, int workers,
                       double& average, file_access access = file_access::measured,
                       std::vector<reported_frame>* frames = nullptr)
{
    const frame_report report{[](void* user, std::int64_t index, std::int64_t, const frame_value& value) {
                                  static_cast<std::vector<reported_frame>*>(user)->push_back({index, value});
                              },
                              frames};
    measure_result result;
    const measure_status status = measure_sequences(source_fd, distorted_fd, geometry, access, workers,
                                                    frames != nullptr ? &report : nullptr, result);
    average = result.average_psnr;
    return status;
}

// The values of reading both inputs frame by frame in order.
inline std::vector<frame_value> sequential_values(const std::vector<std::uint8_t>& source,
                                                  const std::vector<std::uint8_t>& distorted,
                                                  const frame_geometry& geometry)
{
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    std::vector<frame_value> values(std::min(source.size(), distorted.size()) / frame_bytes);
    for (std::size_t f = 0; f < values.size(); ++f) {
        const std::span<const std::uint8_t> a(source.data() + f * frame_bytes, frame_bytes);
        const std::span<const std::uint8_t> b(distorted.data() + f * frame_bytes, frame_bytes);
        const std::uint64_t sse = frame_sse(a, b, geometry);
        const double psnr = frame_psnr(sse, geometry.luma_size);
        values[f] = {{sse, 0, 0}, {psnr, 0.0, 0.0}, psnr, psnr};
    }
    return values;
}

inline double sequential_mean(const std::vector<std::uint8_t>& source,
                       const std::vector<std::uint8_t>& distorted, const frame_geometry& geometry)
{
    double sum = 0.0;
    const std::vector<frame_value> values = sequential_values(source, distorted, geometry);
    for (const frame_value& value : values) {
        sum += value.psnr[0];
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

inline void expect_same_bits(double average, double expected)
{
    EXPECT_EQ(std::memcmp(&average, &expected, sizeof average), 0) << average << " vs " << expected;
}
