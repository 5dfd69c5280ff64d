// SPDX-License-Identifier: BSD-2-Clause
// Every plane at every bit depth through the C interface: each frame's
// values and the run's summary against a plain recomputation, from files
// and from strided planes in memory whose padding must not be read.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <limits>
#include <psnr/psnr.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_bytes.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Width and height of one plane, counted in samples rather than bytes.
struct plane_shape {
    std::uint32_t width, height;
};

// The planes of a planar or gray format, as ffmpeg sizes them.
std::vector<plane_shape> shapes_of(const psnr_format& f)
{
    // Chroma sizes round up, so the 35 x 17 case gives 18 x 9 chroma planes for 4:2:0, while 64 x
    // 48 gives 32 x 24.
    const std::uint32_t w = (f.width + 1) / 2;
    const std::uint32_t h = (f.height + 1) / 2;
    // 4:2:0 halves both sizes, 4:2:2 only the width and 4:4:4 neither; any other layout gets just
    // the luma plane, which is what a gray frame has.
    switch (f.layout) {
    case PSNR_LAYOUT_420:
        return {{f.width, f.height}, {w, h}, {w, h}};
    case PSNR_LAYOUT_422:
        return {{f.width, f.height}, {w, f.height}, {w, f.height}};
    case PSNR_LAYOUT_444:
        return {{f.width, f.height}, {f.width, f.height}, {f.width, f.height}};
    default:
        return {{f.width, f.height}};
    }
}

// Frames of random samples within the depth; plane `identical` of frame 1
// is the same in both sequences.
bytes frames_of(const psnr_format& f, std::size_t count, std::uint32_t seed, const bytes* same, int identical)
{
    // Samples deeper than 8 bits take two bytes, low byte first, as the later reads assume.
    const std::size_t frame = psnr_format_frame_bytes(&f);
    const std::size_t sample = f.bit_depth > 8 ? 2 : 1;
    bytes out = random_bytes(frame * count, seed);
    // Clears the high byte's bits above the depth so each sample stays in range: at 10 bits the
    // mask is (1 << 2) - 1 = 3, so a sample is at most 3 * 256 + 255 = 1023; at 16 bits the mask
    // is 255 and nothing is cleared. For 8-bit samples the loop changes nothing.
    for (std::size_t i = 0; i + sample <= out.size(); i += sample) {
        if (sample == 2) {
            out[i + 1] &= static_cast<std::uint8_t>((1U << (f.bit_depth - 8)) - 1);
        }
    }
    // The copy lands in frame 1, which starts one whole frame in; the sizes of the planes before
    // `identical` are added to reach it. `identical` must name a plane that shapes_of gives, and
    // `same` must hold at least two frames.
    if (same != nullptr) {
        std::size_t offset = frame;
        const auto shapes = shapes_of(f);
        for (int p = 0; p < identical; ++p) {
            offset += std::size_t{shapes[p].width} * shapes[p].height * sample;
        }
        const std::size_t length = std::size_t{shapes[identical].width} * shapes[identical].height * sample;
        std::memcpy(out.data() + offset, same->data() + offset, length);
    }
    return out;
}

// The plain formula, plane by plane, frame by frame.
struct plain_frame {
    // Squared error and sample count per plane; for gray, planes 1 and 2 keep zero samples and
    // zero error.
    std::uint64_t sse[3];
    std::uint64_t samples[3];
};

// Walks each frame's bytes with one cursor, plane after plane, so it assumes planar frames whose
// planes sit back to back in Y, U, V order.
std::vector<plain_frame> plain_values(const psnr_format& f, const bytes& a, const bytes& b, std::size_t count)
{
    const std::size_t frame = psnr_format_frame_bytes(&f);
    const std::size_t sample = f.bit_depth > 8 ? 2 : 1;
    std::vector<plain_frame> frames(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::size_t at = n * frame;
        const auto shapes = shapes_of(f);
        for (std::size_t p = 0; p < 3; ++p) {
            frames[n].sse[p] = 0;
            frames[n].samples[p] = p < shapes.size() ? std::uint64_t{shapes[p].width} * shapes[p].height : 0;
            for (std::uint64_t i = 0; i < frames[n].samples[p]; ++i, at += sample) {
                // Rebuilds a little-endian 16-bit sample; the difference of two such samples
                // squared, at most 65535 squared, fits in the signed 64-bit value.
                const std::int64_t x = sample == 1 ? a[at] : a[at] | a[at + 1] << 8;
                const std::int64_t y = sample == 1 ? b[at] : b[at] | b[at + 1] << 8;
                frames[n].sse[p] += static_cast<std::uint64_t>((x - y) * (x - y));
            }
        }
    }
    return frames;
}

double plain_psnr(double sse, double samples, double peak)
{
    return sse == 0 ? 0.0 : 20.0 * std::log10(peak / std::sqrt(sse / samples));
}

// Rewinds after writing so the measurement reads from the first byte.
int file_holding(const bytes& content)
{
    const int fd = memfd_create("frames", MFD_CLOEXEC);
    EXPECT_TRUE(write_all(fd, content.data(), content.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The planes of frame n laid out with rows `pad` bytes apart beyond their
// width, the padding poisoned: a read of it would change the values.
struct padded_frame {
    // Owns the padded rows; the views below point into these buffers and stay valid only while
    // these buffers do.
    std::vector<bytes> planes;
    // Planes a gray frame lacks stay zeroed.
    psnr_plane views[3] = {};
};

// Frame n's planes are copied row by row into buffers prefilled with 0xEE; at more than 8 bits a
// stray read yields a 0xEEEE sample, above any depth tested below 16 bits, so it would change the
// error.
padded_frame padded(const psnr_format& f, const bytes& frames, std::size_t n, std::size_t pad)
{
    const std::size_t sample = f.bit_depth > 8 ? 2 : 1;
    padded_frame out;
    std::size_t at = n * psnr_format_frame_bytes(&f);
    const auto shapes = shapes_of(f);
    out.planes.resize(shapes.size());
    for (std::size_t p = 0; p < shapes.size(); ++p) {
        // Example: a 35-wide 10-bit luma row is 70 bytes; with pad 7 the rows start 77 bytes
        // apart.
        const std::size_t row = shapes[p].width * sample;
        out.planes[p].assign((row + pad) * shapes[p].height, 0xEE);
        for (std::uint32_t r = 0; r < shapes[p].height; ++r, at += row) {
            std::memcpy(out.planes[p].data() + r * (row + pad), frames.data() + at, row);
        }
        // The view holds the base pointer, the stride between rows in bytes, and a sample step of
        // 0, meaning samples side by side.
        out.views[p] = {out.planes[p].data(), static_cast<std::ptrdiff_t>(row + pad), 0};
    }
    return out;
}

// Each case is a format name and a width and height.
class every_plane : public testing::TestWithParam<std::tuple<const char*, std::pair<std::uint32_t, std::uint32_t>>> {};

TEST_P(every_plane, gives_the_plain_values_from_files_and_from_strided_memory)
{
    const auto [name, size] = GetParam();
    const auto [width, height] = size;
    psnr_format format{};
    ASSERT_EQ(psnr_format_from_name(name, width, height, &format), PSNR_OK);
    constexpr std::size_t count = 3;
    // In frame 1 the distorted input copies the source's last plane, V for YUV and Y for gray, so
    // that plane scores 0 dB there.
    const int planes = format.layout == PSNR_LAYOUT_GRAY ? 1 : 3;
    const bytes source = frames_of(format, count, 1, nullptr, 0);
    const bytes distorted = frames_of(format, count, 2, &source, planes - 1);
    const std::vector<plain_frame> plain = plain_values(format, source, distorted, count);
    // The largest sample value at the depth, e.g. 1023 at 10 bits and 65535 at 16.
    const double peak = std::ldexp(1.0, format.bit_depth) - 1.0;

    std::vector<psnr_frame_values> from_files;
    psnr_options options = PSNR_OPTIONS_INIT;
    // Asks for values of every plane, not only luma, so U and V can be checked.
    options.planes = PSNR_PLANES_YUV;
    options.user = &from_files;
    options.on_frame_values = [](void* user, const psnr_frame_values* values) {
        static_cast<std::vector<psnr_frame_values>*>(user)->push_back(*values);
    };
    const int s = file_holding(source);
    const int d = file_holding(distorted);
    psnr_summary summary = PSNR_SUMMARY_INIT;
    ASSERT_EQ(psnr_measure_format_fds(s, d, &format, &options, &summary), PSNR_OK);
    close(s);
    close(d);
    ASSERT_EQ(from_files.size(), count);

    psnr_session* session = nullptr;
    ASSERT_EQ(psnr_session_open(&format, &options, &session), PSNR_OK);
    double sums[3] = {0, 0, 0};
    for (std::size_t n = 0; n < count; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        // Different pads on the two sides give them different strides, so each side's stride must
        // be honoured on its own.
        const padded_frame a = padded(format, source, n, 7);
        const padded_frame b = padded(format, distorted, n, 13);
        psnr_frame_values in_memory{};
        ASSERT_EQ(psnr_session_add(session, a.views, b.views, &in_memory), PSNR_OK);
        // Values from files and from memory are held to the same plain numbers, frame by frame.
        for (const psnr_frame_values& got : {from_files[n], in_memory}) {
            EXPECT_EQ(got.index, n);
            const psnr_plane_values each[3] = {got.y, got.u, got.v};
            for (int p = 0; p < planes; ++p) {
                EXPECT_EQ(each[p].sse, plain[n].sse[p]) << "plane " << p;
                EXPECT_EQ(each[p].samples, plain[n].samples[p]);
                EXPECT_NEAR(each[p].psnr, plain_psnr(plain[n].sse[p], plain[n].samples[p], peak), 1e-9);
            }
        }
        // Running sums of per-frame PSNR per plane, used for the means below; the identical plane
        // adds 0.
        for (int p = 0; p < planes; ++p) {
            sums[p] += plain_psnr(plain[n].sse[p], plain[n].samples[p], peak);
        }
    }
    psnr_summary from_session = PSNR_SUMMARY_INIT;
    ASSERT_EQ(psnr_session_summary(session, &from_session), PSNR_OK);
    psnr_session_close(session);
    for (const psnr_summary& got : {summary, from_session}) {
        EXPECT_EQ(got.frames, count);
        EXPECT_EQ(got.planes, planes);
        // The mean is the plain average of the per-frame values, the identical frame's 0 included.
        EXPECT_NEAR(got.y.mean, sums[0] / count, 1e-9);
        // The last plane of frame 1 is identical: 0 dB, its least.
        const psnr_plane_summary last = planes == 3 ? got.v : got.y;
        // The least value is exactly the 0 of the identical plane, since every other plane has
        // random error and scores above it.
        EXPECT_EQ(last.min, 0.0);
        if (planes == 3) {
            // The weighted figure counts luma six times and each chroma plane once, over 8, then
            // averages over frames.
            EXPECT_NEAR(got.weighted, (6 * sums[0] + sums[1] + sums[2]) / 8 / count, 1e-9);
        }
        std::uint64_t sse = 0;
        for (const plain_frame& frame : plain) {
            sse += frame.sse[0];
        }
        // The global value pools all luma error over all luma samples of the run before taking the
        // logarithm, unlike the mean of per-frame values.
        EXPECT_NEAR(got.y.global, plain_psnr(sse, plain[0].samples[0] * count, peak), 1e-9);
    }
}

// Nine formats by two sizes give 18 cases; the odd 35 x 17 size exercises rounded-up chroma and
// odd row lengths.
INSTANTIATE_TEST_SUITE_P(
    layouts_and_depths, every_plane,
    testing::Combine(testing::Values("yuv420p", "yuv422p", "yuv444p", "gray", "yuv420p10le", "yuv422p10le",
                                     "yuv444p12le", "gray10le", "yuv420p16le"),
                     testing::Values(std::pair{64U, 48U}, std::pair{35U, 17U})));

// A 2 x 2 gray frame pair of 10 bits: one frame identical, one differing
// by 1 in one sample, one holding 4000, above the depth, against 0.
TEST(identical_planes_and_peaks, count_as_the_caller_asks)
{
    // A 2 x 2 gray format of 10 bits, four two-byte samples per frame.
    const psnr_format format{2, 2, PSNR_LAYOUT_GRAY, 10};
    const std::uint16_t source[3][4] = {{5, 6, 7, 8}, {5, 6, 7, 8}, {4000, 0, 0, 0}};
    const std::uint16_t distorted[3][4] = {{5, 6, 7, 8}, {5, 6, 7, 9}, {0, 0, 0, 0}};
    // Frame 1 differs by 1 in one of 4 samples: mean error 0.25, so 20 * log10(1023 / 0.5) ≈ 66.2
    // dB.
    const double one = 20 * std::log10(1023.0 / std::sqrt(1.0 / 4));
    // Frame 2's error of 4000 in one of 4 samples gives root mean error 2000 and 20 * log10(1023 /
    // 2000) ≈ -5.8 dB, below zero because the sample exceeds the depth.
    const double above = 20 * std::log10(1023.0 / std::sqrt(4000.0 * 4000 / 4));
    const double infinity = std::numeric_limits<double>::infinity();
    // Rows with peak 0 expect values at 1023, the depth's own peak; the cap of 60 lowers both the
    // identical frame and the 66.2 dB frame, but not the -5.8 dB one.
    const struct {
        const char* name;
        std::int32_t identical;
        double cap, peak;
        double values[3];
    } rows[] = {
        {"zero", PSNR_IDENTICAL_ZERO, 0, 0, {0.0, one, above}},
        {"infinite", PSNR_IDENTICAL_INFINITE, 0, 0, {infinity, one, above}},
        {"capped_below_a_value", PSNR_IDENTICAL_CAPPED, 60, 0, {60, 60, above}},
        {"peak_of_255_scaled", PSNR_IDENTICAL_ZERO, 0, 1020, {0.0, one + 20 * std::log10(1020.0 / 1023), above + 20 * std::log10(1020.0 / 1023)}},
        // Peaks whose quotient over the error leaves a double's range.
        {"peak_of_1e308", PSNR_IDENTICAL_ZERO, 0, 1e308, {0.0, 20 * std::log10(1e308) + 20 * std::log10(2.0), 20 * std::log10(1e308) - 20 * std::log10(2000.0)}},
        {"peak_of_5e-324", PSNR_IDENTICAL_ZERO, 0, 5e-324, {0.0, 20 * std::log10(5e-324) + 20 * std::log10(2.0), 20 * std::log10(5e-324) - 20 * std::log10(2000.0)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        psnr_options options = PSNR_OPTIONS_INIT;
        options.identical = row.identical;
        options.identical_cap = row.cap;
        options.peak = row.peak;
        psnr_session* session = nullptr;
        ASSERT_EQ(psnr_session_open(&format, &options, &session), PSNR_OK);
        // Each plane view is the sample row with a 4-byte stride and step 0; gray needs no U or V
        // view.
        for (int f = 0; f < 3; ++f) {
            const psnr_plane a[3] = {{source[f], 4, 0}, {}, {}};
            const psnr_plane b[3] = {{distorted[f], 4, 0}, {}, {}};
            psnr_frame_values values{};
            ASSERT_EQ(psnr_session_add(session, a, b, &values), PSNR_OK);
            EXPECT_DOUBLE_EQ(values.y.psnr, row.values[f]) << "frame " << f;
        }
        psnr_summary summary = PSNR_SUMMARY_INIT;
        ASSERT_EQ(psnr_session_summary(session, &summary), PSNR_OK);
        // With identical frames counted as infinite, the mean itself becomes infinite, and
        // EXPECT_DOUBLE_EQ accepts two equal infinities.
        EXPECT_DOUBLE_EQ(summary.y.mean, (row.values[0] + row.values[1] + row.values[2]) / 3);
        EXPECT_DOUBLE_EQ(summary.y.min, std::min({row.values[0], row.values[1], row.values[2]}));
        psnr_session_close(session);
    }
}

// Packed U Y V Y: luma the odd bytes, U and V the even ones in turn.
TEST(packed_frames, split_into_their_planes)
{
    // One row of 4 pixels packs into 8 bytes.
    const psnr_format format{4, 1, PSNR_LAYOUT_UYVY, 8};
    const std::uint8_t source[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::uint8_t distorted[8] = {11, 22, 33, 44, 55, 66, 77, 88};
    psnr_options options = PSNR_OPTIONS_INIT;
    options.planes = PSNR_PLANES_YUV;
    psnr_session* session = nullptr;
    ASSERT_EQ(psnr_session_open(&format, &options, &session), PSNR_OK);
    const psnr_plane a[3] = {{source, 8, 0}, {}, {}};
    const psnr_plane b[3] = {{distorted, 8, 0}, {}, {}};
    psnr_frame_values values{};
    ASSERT_EQ(psnr_session_add(session, a, b, &values), PSNR_OK);
    psnr_session_close(session);
    // Luma bytes 20, 40, 60, 80 against 22, 44, 66, 88 differ by 2, 4, 6 and 8; U is bytes 0 and 4
    // (differences 1 and 5), V bytes 2 and 6 (differences 3 and 7).
    EXPECT_EQ(values.y.sse, 2U * 2 + 4 * 4 + 6 * 6 + 8 * 8);
    EXPECT_EQ(values.u.sse, 1U * 1 + 5 * 5);
    EXPECT_EQ(values.v.sse, 3U * 3 + 7 * 7);
    // Two chroma samples per 4-pixel row.
    EXPECT_EQ(values.u.samples, 2U);
}

// One side's samples a step apart, the other's side by side (step 0): each
// side is read with its own step.
TEST(sessions, read_each_side_with_its_own_step)
{
    for (const std::int32_t depth : {8, 10}) {
        const psnr_format format{5, 3, PSNR_LAYOUT_GRAY, depth};
        const std::size_t sample = depth > 8 ? 2 : 1;
        const bytes packed[2] = {frames_of(format, 1, 1, nullptr, 0), frames_of(format, 1, 2, nullptr, 0)};
        // The same samples with a poisoned sample between each two.
        bytes spread[2];
        for (int side = 0; side < 2; ++side) {
            spread[side].assign(packed[side].size() * 2, 0xEE);
            for (std::size_t i = 0; i < packed[side].size(); i += sample) {
                std::memcpy(spread[side].data() + 2 * i, packed[side].data() + i, sample);
            }
        }
        // A row is 5 samples; the spread copy doubles both the stride and the distance from one
        // sample to the next.
        const auto row = static_cast<std::ptrdiff_t>(5 * sample);
        const auto step = static_cast<std::ptrdiff_t>(2 * sample);
        const psnr_plane side_by_side[2] = {{packed[0].data(), row, 0}, {packed[1].data(), row, 0}};
        const psnr_plane stepped[2] = {{spread[0].data(), 2 * row, step}, {spread[1].data(), 2 * row, step}};
        const struct {
            const char* name;
            psnr_plane source, distorted;
        } rows[] = {
            {"both_side_by_side", side_by_side[0], side_by_side[1]},
            {"source_stepped", stepped[0], side_by_side[1]},
            {"distorted_stepped", side_by_side[0], stepped[1]},
        };
        std::uint64_t expected = 0;
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(depth) + " bits");
            psnr_session* session = nullptr;
            // Null options here run with the library's defaults.
            ASSERT_EQ(psnr_session_open(&format, nullptr, &session), PSNR_OK);
            const psnr_plane a[3] = {r.source, {}, {}};
            const psnr_plane b[3] = {r.distorted, {}, {}};
            psnr_frame_values values{};
            ASSERT_EQ(psnr_session_add(session, a, b, &values), PSNR_OK);
            psnr_session_close(session);
            // Takes the first row's SSE and holds every later row to it; the last check ties it to
            // the plain formula.
            expected = expected == 0 ? values.y.sse : expected;
            EXPECT_EQ(values.y.sse, expected);
        }
        EXPECT_EQ(expected, plain_values(format, packed[0], packed[1], 1)[0].sse[0]);
    }
}

// Frames pushed one input at a time, in turn or one input's all first,
// from padded planes, pair as the same frames in files do; a session that
// is added to writes no field past a 1.1 caller's frame values.
TEST(sessions, pushed_frames_pair_as_files_do)
{
    // An 18 x 10 4:2:0 frame has chroma planes of 9 x 5.
    const psnr_format format{18, 10, PSNR_LAYOUT_420, 8};
    const bytes frames[2] = {frames_of(format, 8, 1, nullptr, 0), frames_of(format, 8, 2, nullptr, 0)};
    psnr_options options = PSNR_OPTIONS_INIT;
    ASSERT_EQ(psnr_set_option(&options, "planes", "yuv"), PSNR_OK);
    // Skipping two source frames and stopping after four pairs makes the first pair start at
    // source frame 2, as checked below.
    ASSERT_EQ(psnr_set_option(&options, "skip_source", "2"), PSNR_OK);
    ASSERT_EQ(psnr_set_option(&options, "frames", "4"), PSNR_OK);
    std::vector<psnr_frame_values> got;
    options.user = &got;
    options.on_frame_values = [](void* user, const psnr_frame_values* v) {
        static_cast<std::vector<psnr_frame_values>*>(user)->push_back(*v);
    };
    const int fds[2] = {file_holding(frames[0]), file_holding(frames[1])};
    ASSERT_EQ(psnr_measure_format_fds(fds[0], fds[1], &format, &options, nullptr), PSNR_OK);
    close(fds[0]);
    close(fds[1]);
    const std::vector<psnr_frame_values> from_files = got;
    ASSERT_EQ(from_files.size(), 4U);
    EXPECT_EQ(from_files[0].source_frame, 2U);
    for (const bool in_turn : {true, false}) {
        SCOPED_TRACE(in_turn ? "in turn" : "source first");
        got.clear();
        psnr_session* session = nullptr;
        ASSERT_EQ(psnr_session_open(&format, &options, &session), PSNR_OK);
        // In turn, round r pushes frame r of the source and then of the distorted input; source
        // first takes two rounds, all eight source frames and then all eight distorted ones.
        for (int round = 0; round < (in_turn ? 8 : 2); ++round) {
            for (int side = 0; side < 2; ++side) {
                if (!in_turn && side != round) {
                    continue;
                }
                for (std::size_t n = in_turn ? round : 0; n < (in_turn ? round + 1U : 8U); ++n) {
                    const padded_frame frame = padded(format, frames[side], n, 3);
                    ASSERT_EQ(psnr_session_push(session, side, frame.views), PSNR_OK);
                }
            }
        }
        // The pairs' values reach `got` through the callback by the time the session closes; they
        // must match the file run byte for byte.
        psnr_session_close(session);
        ASSERT_EQ(got.size(), from_files.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(std::memcmp(&got[i], &from_files[i], sizeof got[i]), 0) << "pair " << i;
        }
    }
    psnr_session* session = nullptr;
    ASSERT_EQ(psnr_session_open(&format, nullptr, &session), PSNR_OK);
    const padded_frame a = padded(format, frames[0], 0, 0);
    psnr_frame_values values{};
    // A sentinel: the add must leave this field as the caller set it.
    values.source_frame = 777;
    ASSERT_EQ(psnr_session_add(session, a.views, a.views, &values), PSNR_OK);
    psnr_session_close(session);
    EXPECT_EQ(values.source_frame, 777U);
}

// Two sessions at once share nothing; under ThreadSanitizer this finds
// state that they would.
TEST(sessions, in_two_threads_give_what_each_gives_alone)
{
    const psnr_format format{64, 48, PSNR_LAYOUT_420, 10};
    const bytes frames[2] = {frames_of(format, 2, 1, nullptr, 0), frames_of(format, 2, 2, nullptr, 0)};
    // `which` swaps the inputs' roles, so the two runs measure different pairs and give different
    // means.
    const auto run = [&](int which) {
        psnr_session* session = nullptr;
        EXPECT_EQ(psnr_session_open(&format, nullptr, &session), PSNR_OK);
        for (std::size_t n = 0; n < 2; ++n) {
            const padded_frame a = padded(format, frames[which], n, 0);
            const padded_frame b = padded(format, frames[1 - which], n, 0);
            EXPECT_EQ(psnr_session_add(session, a.views, b.views, nullptr), PSNR_OK);
        }
        psnr_summary summary = PSNR_SUMMARY_INIT;
        EXPECT_EQ(psnr_session_summary(session, &summary), PSNR_OK);
        psnr_session_close(session);
        return summary.y.mean;
    };
    // Each run alone first, then both at once; the results must match exactly, not merely closely.
    const double alone[2] = {run(0), run(1)};
    double together[2] = {};
    std::thread other([&] { together[1] = run(1); });
    together[0] = run(0);
    other.join();
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}

// Y4M gives the format where none is given; a header that differs from the
// other's is refused with its words; raw inputs alone tell no format. Each
// input's end is told: here the source holds a frame and a half more.
TEST(y4m_formats, come_from_the_header_and_are_checked)
{
    // At 4 x 2 with 4:2:0 chroma of 2 x 1 and two-byte samples, a frame is (8 + 2 + 2) * 2 = 24
    // bytes.
    const std::string header = "YUV4MPEG2 W4 H2 F25:1 C420p10\n";
    const auto y4m = [&](const std::string& head, std::size_t frames, std::size_t extra) {
        bytes out(head.begin(), head.end());
        for (std::size_t f = 0; f < frames; ++f) {
            const std::string line = "FRAME\n";
            out.insert(out.end(), line.begin(), line.end());
            const bytes frame = random_bytes(24, static_cast<std::uint32_t>(f + 10 * head.size()), 0, 4);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        // `extra` appends filler bytes after the last frame.
        out.resize(out.size() + extra, 1);
        return out;
    };
    const struct {
        const char* name;
        bytes source, distorted;
        psnr_status status;
        std::int32_t refused;
    } rows[] = {
        {"both_y4m", y4m(header, 3, 0), y4m(header, 2, 0), PSNR_OK, 0},
        {"distorted_y4m_source_raw", random_bytes(24 * 3 + 10, 3), y4m(header, 2, 0), PSNR_OK, 0},
        {"headers_differ", y4m(header, 2, 0), y4m("YUV4MPEG2 W4 H2 C420p12\n", 2, 0), PSNR_INVALID_FORMAT, 2},
        {"no_header", random_bytes(48, 3), random_bytes(48, 4), PSNR_FORMAT_UNKNOWN, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int s = file_holding(row.source);
        const int d = file_holding(row.distorted);
        psnr_summary summary = PSNR_SUMMARY_INIT;
        EXPECT_EQ(psnr_measure_format_fds(s, d, nullptr, nullptr, &summary), row.status);
        close(s);
        close(d);
        // `refused_input` is 0 where neither input is refused.
        EXPECT_EQ(summary.refused_input, row.refused);
        if (row.status != PSNR_OK) {
            continue;
        }
        EXPECT_EQ(summary.format.bit_depth, 10);
        // Pairs stop at the shorter input's two frames while each input's own count is still
        // reported.
        EXPECT_EQ(summary.frames, 2U);
        EXPECT_EQ(summary.source.whole_frames, 3U);
        // The raw source's 24 * 3 + 10 = 82 bytes leave 10; the Y4M source's 30-byte header and
        // three 30-byte frame records total 120, which leaves 0.
        EXPECT_EQ(summary.source.trailing_bytes, row.source.size() % 24 == 10 ? 10U : 0U);
        EXPECT_EQ(summary.distorted.whole_frames, 2U);
        // The header is reported without its closing newline.
        EXPECT_EQ(summary.distorted.y4m_header, header.substr(0, header.size() - 1));
    }
}

}  // namespace
