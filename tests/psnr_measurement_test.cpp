// SPDX-License-Identifier: BSD-2-Clause
// The measurement through every way inputs arrive, with one worker and
// several, files read by position and through maps: the mean must be the
// frame values added one by one in frame order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "measurement_inputs.h"
#include "test_bytes.h"

namespace {

enum class arrival { file, file_from_offset, pipe };

const char* name_of(arrival way)
{
    return way == arrival::file ? "file" : way == arrival::file_from_offset ? "file at offset" : "pipe";
}

constexpr file_access file_ways[] = {file_access::positioned_reads, file_access::maps};

std::string run_name(int workers, file_access access)
{
    return "workers: " + std::to_string(workers) +
           (access == file_access::maps ? ", maps" : ", positioned reads");
}

// The mean of two sequences that arrive the given ways; each frame's value
// must be reported once, in frame order, as reading in order gives it.
double measure_arriving(std::array<const std::vector<std::uint8_t>*, 2> bytes, std::array<arrival, 2> ways,
                        const frame_geometry& geometry, int workers, file_access access,
                        const std::vector<frame_value>& expected)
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
    std::vector<reported_frame> frames;
    EXPECT_EQ(measure(fds[0], fds[1], geometry, workers, average, access, &frames), measure_status::ok);
    EXPECT_EQ(frames.size(), expected.size());
    for (std::size_t f = 0; f < std::min(frames.size(), expected.size()); ++f) {
        EXPECT_EQ(frames[f].index, static_cast<std::int64_t>(f));
        EXPECT_EQ(frames[f].value.sse[0], expected[f].sse[0]) << "frame " << f;
    }
    for (int side = 0; side < 2; ++side) {
        close(fds[side]);  // a writer still blocked on it gets EPIPE
        if (pipes[side].read_end >= 0) {
            finish(pipes[side]);
        }
    }
    return average;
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
    const std::vector<frame_value> values = sequential_values(raw_source, distorted, geometry);
    const auto source = row.y4m_frame > 0 ? as_y4m(raw_source, geometry, row.y4m_frame) : raw_source;

    const arrival ways[] = {arrival::file, arrival::file_from_offset, arrival::pipe};
    for (const int workers : worker_counts) {
        for (const file_access access : file_ways) {
            for (const arrival source_way : ways) {
                for (const arrival distorted_way : ways) {
                    SCOPED_TRACE(std::string(name_of(source_way)) + " / " + name_of(distorted_way) +
                                 ", " + run_name(workers, access));
                    expect_same_bits(measure_arriving({&source, &distorted}, {source_way, distorted_way},
                                                      geometry, workers, access, values),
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

}  // namespace
