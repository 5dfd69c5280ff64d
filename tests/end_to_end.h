// SPDX-License-Identifier: BSD-2-Clause
// What the end-to-end tests share: result checks, a scratch directory that
// no test leaves behind, and writers for FIFOs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "run_program.h"
#include "test_bytes.h"

namespace fs = std::filesystem;

inline void expect_result(const program_result& result, const std::string& out, const std::string& err,
                   int status)
{
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.status, status);
}

inline void expect_average(const program_result& result, const std::string& average)
{
    expect_result(result, "avgerage psnr:" + average + "\n", "", 0);
}

inline void expect_failure(const program_result& result, const std::string& message)
{
    expect_result(result, "", message, 1);
}

class psnr_run : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "psnr_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }

    void TearDown() override { fs::remove_all(directory_); }

    std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path path = directory_ / name;
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string path(const std::string& name) const { return (directory_ / name).string(); }

    // Mid-range samples, so that frame values stay well above 0 dB.
    static std::vector<std::uint8_t> random_bytes(std::size_t count, std::uint32_t seed)
    {
        return ::random_bytes(count, seed, 96, 64);
    }

    fs::path directory_;
};

// Writes the given pieces, in order, into a FIFO once psnr opens it.
inline std::thread feed_fifo(const std::string& fifo, std::vector<std::vector<std::uint8_t>> pieces)
{
    std::signal(SIGPIPE, SIG_IGN);  // psnr stops reading at the shorter input
    return std::thread([fifo, pieces = std::move(pieces)] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) {
            return;
        }
        for (const auto& piece : pieces) {
            if (!write_all(fd, piece.data(), piece.size())) {
                close(fd);
                return;
            }
        }
        // A pipe named twice is opened twice; closing at once could leave
        // the second open waiting for a writer that is gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(fd);
    });
}


// Writes `bytes` into a FIFO once psnr opens it and then holds it open, as a
// producer that stalls would, until finished or 30 s pass. finish() tells
// whether it had to wait that long.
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

inline std::vector<std::uint8_t> first_bytes(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}
