#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_geometry.h"
#include "frame_psnr.h"
#include "psnr_measurement.h"
#include "test_bytes.h"

namespace {

std::string shown(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    return text;
}

TEST(frame_psnr, identical_frame_counts_as_zero_db)
{
    EXPECT_EQ(frame_psnr(0, 1), 0.0);
    EXPECT_EQ(frame_psnr(0, 2073600), 0.0);
}

TEST(frame_psnr, follows_the_decibel_formula)
{
    struct row {
        std::uint64_t sse;
        std::int32_t luma_size;
        const char* shown;
    };
    const std::vector<row> rows = {
        {1, 1, "48.130804"},
        {1, 2, "51.141104"},
        {255 * 255, 1, "0.000000"},
        {3 * 255 * 255, 2, "-1.760913"},
        {64, 2, "33.079304"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(shown(frame_psnr(r.sse, r.luma_size)), r.shown) << r.sse << '/' << r.luma_size;
    }
    EXPECT_EQ(frame_psnr(1, 1), 20.0 * std::log10(255.0));
}

TEST(frame_sse, sums_squares_over_the_planar_luma_plane)
{
    const frame_geometry geometry = make_frame_geometry(2, 2, 420, false);
    const std::vector<std::uint8_t> source = {0, 255, 10, 20, 1, 1};
    const std::vector<std::uint8_t> distorted = {255, 0, 13, 16, 200, 9};
    EXPECT_EQ(frame_sse(source, distorted, geometry), 2U * 255 * 255 + 9 + 16);
}

TEST(frame_sse, sums_squares_over_the_odd_bytes_when_interleaved)
{
    const frame_geometry geometry = make_frame_geometry(3, 3, 420, true);  // 13 bytes
    std::vector<std::uint8_t> source(13, 100);
    std::vector<std::uint8_t> distorted(13, 100);
    for (std::size_t k = 0; k < 13; ++k) {
        distorted[k] = static_cast<std::uint8_t>(100 + k);
    }
    std::uint64_t expected = 0;
    for (std::uint64_t k = 1; k < 13; k += 2) {
        expected += k * k;
    }
    EXPECT_EQ(frame_sse(source, distorted, geometry), expected);
}

}  // namespace

namespace {

// The inputs as the measurement may receive them.
enum class arrival { mapped_file, file_from_offset, pipe };

int file_holding(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    const int fd = memfd_create("sequence", MFD_CLOEXEC);
    const std::vector<std::uint8_t> lead(offset, 0x5A);
    EXPECT_EQ(write(fd, lead.data(), lead.size()), static_cast<ssize_t>(lead.size()));
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    return fd;
}

// A pipe fed by a thread, so that inputs larger than the pipe fit.
struct fed_pipe {
    int read_end = -1;
    std::thread writer;
};

fed_pipe pipe_holding(std::vector<std::uint8_t> bytes)
{
    std::signal(SIGPIPE, SIG_IGN);  // the measurement stops at the shorter input
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fed_pipe fed{ends[0], {}};
    fed.writer = std::thread([fd = ends[1], bytes = std::move(bytes)] {
        write_all(fd, bytes.data(), bytes.size());
        close(fd);
    });
    return fed;
}

struct sequence_case {
    const char* name;
    std::uint32_t width, height;
    std::int32_t code;
    bool interleaved;
    std::size_t source_frames, distorted_frames;
};

void PrintTo(const sequence_case& row, std::ostream* out)
{
    *out << row.name;
}

class measure_sequences_paths : public testing::TestWithParam<sequence_case> {};

// Whichever way the inputs arrive and however the frames are shared out,
// the mean is the frame values added one by one in frame order.
TEST_P(measure_sequences_paths, give_the_sequential_sum_bit_for_bit)
{
    const sequence_case& row = GetParam();
    const frame_geometry geometry = make_frame_geometry(row.width, row.height, row.code, row.interleaved);
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const auto source = random_bytes(frame_bytes * row.source_frames + frame_bytes / 2, 1);
    const auto distorted = random_bytes(frame_bytes * row.distorted_frames, 2);
    const std::size_t pairs = std::min(row.source_frames, row.distorted_frames);
    double sum = 0.0;
    for (std::size_t f = 0; f < pairs; ++f) {
        const std::span<const std::uint8_t> a(source.data() + f * frame_bytes, frame_bytes);
        const std::span<const std::uint8_t> b(distorted.data() + f * frame_bytes, frame_bytes);
        sum += frame_psnr(frame_sse(a, b, geometry), geometry.luma_size);
    }
    const double expected = pairs > 0 ? sum / static_cast<double>(pairs) : 0.0;

    const arrival ways[] = {arrival::mapped_file, arrival::file_from_offset, arrival::pipe};
    for (const arrival source_way : ways) {
        for (const arrival distorted_way : ways) {
            SCOPED_TRACE(std::to_string(static_cast<int>(source_way)) + "/" +
                         std::to_string(static_cast<int>(distorted_way)));
            int fds[2];
            std::thread writers[2];
            const arrival chosen[2] = {source_way, distorted_way};
            for (int side = 0; side < 2; ++side) {
                const auto& bytes = side == 0 ? source : distorted;
                if (chosen[side] == arrival::pipe) {
                    fed_pipe fed = pipe_holding(bytes);
                    fds[side] = fed.read_end;
                    writers[side] = std::move(fed.writer);
                } else {
                    fds[side] = file_holding(bytes, chosen[side] == arrival::mapped_file ? 0 : 4099);
                }
            }
            double average = -1.0;
            EXPECT_EQ(measure_sequences(fds[0], fds[1], geometry, average), measure_status::ok);
            EXPECT_EQ(std::memcmp(&average, &expected, sizeof average), 0) << average << " vs " << expected;
            for (int side = 0; side < 2; ++side) {
                close(fds[side]);  // a writer still blocked on it gets EPIPE
                if (writers[side].joinable()) {
                    writers[side].join();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    sequences, measure_sequences_paths,
    testing::Values(
        // 3 MiB frames: one frame per batch, batches alternating between workers.
        sequence_case{"large_frames", 1024, 1024, 444, false, 5, 4},
        sequence_case{"large_frames_interleaved", 1024, 1024, 422, true, 3, 4},
        // Many frames per batch and many batches, ending inside a batch.
        sequence_case{"small_frames", 37, 11, 420, false, 9001, 9000},
        sequence_case{"one_frame", 16, 16, 400, false, 1, 1},
        sequence_case{"no_whole_pair", 16, 16, 400, false, 0, 3}),
    [](const testing::TestParamInfo<sequence_case>& info) { return std::string(info.param.name); });

}  // namespace
