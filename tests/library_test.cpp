// SPDX-License-Identifier: BSD-2-Clause
// The C interface: per-frame values against a plain recomputation, their
// mean against the tool's, two measurements at once, frames in memory, and
// the arguments it refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <psnr/psnr.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_bytes.h"

namespace {

// Each field matches one argument of the on_frame callback, so a record can be compared field by
// field with a recomputation from plain_frame.
struct frame_record {
    std::uint64_t index, sse, samples;
    double psnr;
};

// Used as on_frame. user must point to a std::vector<frame_record>, set through options.user, and
// each reported frame is appended in the order of the calls, so values[f] is the f-th frame
// reported.
void record(void* user, std::uint64_t index, std::uint64_t sse, std::uint64_t samples, double psnr)
{
    static_cast<std::vector<frame_record>*>(user)->push_back({index, sse, samples, psnr});
}

// Puts the bytes in an anonymous memory-backed file. Writing leaves the offset at the end, so it
// is rewound to 0; without that the library would read an empty input. The caller owns the
// descriptor and must close it. A short write is only flagged by EXPECT, and the descriptor is
// still returned.
int file_holding(const std::vector<std::uint8_t>& bytes)
{
    const int fd = memfd_create("sequence", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// The plain formula over the luma plane: the frame's sum and PSNR.
frame_record plain_frame(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t index,
                         std::uint64_t luma)
{
    // Sum of squared differences over the first luma samples only. d lies in -255..255, so d*d is
    // at most 65025 and fits in an int before it is widened.
    std::uint64_t sse = 0;
    for (std::uint64_t i = 0; i < luma; ++i) {
        const int d = a[i] - b[i];
        sse += static_cast<std::uint64_t>(d * d);
    }
    // A zero sum gives 0.0, not infinity, and the lossless frame of the first test relies on this.
    // Example: sse equal to luma gives a mean square of 1 and 20*log10(255), about 48.13 dB.
    const double value =
        sse == 0 ? 0.0
                 : 20.0 * std::log10(255.0 / std::sqrt(static_cast<double>(sse) / static_cast<double>(luma)));
    // samples is the luma count passed in, matching what the library reports for a 4:2:0 frame.
    return {index, sse, luma, value};
}

// What one psnr_measure_fds call returned, plus every per-frame record its callback produced.
struct measured_pair {
    psnr_status status;
    double mean;
    std::uint64_t frames;
    std::vector<frame_record> values;
};

// Copies each sequence into its own memfd, collects the per-frame values through record, and
// closes both descriptors after the call, whatever the status.
measured_pair measure_files(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& distorted,
                            const psnr_geometry& geometry)
{
    // The mean starts at -1.0, so a call that never writes it stays distinguishable from a real
    // mean.
    measured_pair got{PSNR_OK, -1.0, 0, {}};
    psnr_options options = PSNR_OPTIONS_INIT;
    options.on_frame = record;
    options.user = &got.values;
    const int s = file_holding(source);
    const int d = file_holding(distorted);
    got.status = psnr_measure_fds(s, d, &geometry, &options, &got.mean, &got.frames);
    close(s);
    close(d);
    return got;
}

TEST(library, frame_values_are_the_plain_formula_and_average_to_the_mean)
{
    psnr_geometry geometry{};
    // For 64x48 at 4:2:0, luma is 3072 bytes and each chroma plane is 32x24 = 768, so a frame is
    // 3072 + 2*768 = 4608 bytes.
    ASSERT_EQ(psnr_make_geometry(64, 48, 420, 0, &geometry), PSNR_OK);
    const std::uint64_t frame = psnr_frame_bytes(&geometry);
    ASSERT_EQ(frame, 4608U);
    // The source has 40 frames plus 100 stray bytes and the distorted input has 39, so only 39
    // pairs are compared and the partial tail is ignored.
    auto source = random_bytes(frame * 40 + 100, 1, 96, 64);
    const auto distorted = random_bytes(frame * 39, 2, 96, 64);
    // Making frame 5 equal on both sides gives that pair a zero sum, which exercises the 0.0
    // branch checked further down.
    std::memcpy(source.data() + frame * 5, distorted.data() + frame * 5, frame);  // a lossless frame

    const measured_pair got = measure_files(source, distorted, geometry);
    ASSERT_EQ(got.status, PSNR_OK);
    ASSERT_EQ(got.frames, 39U);
    ASSERT_EQ(got.values.size(), 39U);
    double sum = 0.0;
    for (std::uint64_t f = 0; f < got.values.size(); ++f) {
        // The recomputation covers luma only (64*48 samples), so the sums match exactly and the
        // PSNR values match to 1e-12.
        const frame_record plain = plain_frame(source.data() + f * frame, distorted.data() + f * frame, f, 64 * 48);
        EXPECT_EQ(got.values[f].index, plain.index);
        EXPECT_EQ(got.values[f].sse, plain.sse);
        EXPECT_EQ(got.values[f].samples, plain.samples);
        EXPECT_NEAR(got.values[f].psnr, plain.psnr, 1e-12);
        sum += got.values[f].psnr;
    }
    EXPECT_EQ(got.values[5].psnr, 0.0);
    // Exact equality: the mean must be the plain sum of the reported values divided by the count,
    // added in frame order.
    EXPECT_EQ(sum / 39.0, got.mean);

    std::vector<frame_record> in_memory;
    psnr_options options = PSNR_OPTIONS_INIT;
    options.on_frame = record;
    options.user = &in_memory;
    double mean = -1.0;
    // The same buffers as contiguous frames in memory, counted to 39, must give a bit-identical
    // mean to the descriptor path.
    ASSERT_EQ(psnr_measure_frames(source.data(), distorted.data(), 39, &geometry, &options, &mean), PSNR_OK);
    EXPECT_EQ(mean, got.mean);
    ASSERT_EQ(in_memory.size(), 39U);
    EXPECT_EQ(in_memory[38].sse, got.values[38].sse);
}

// Each runs its own workers; under ThreadSanitizer this finds state shared
// between calls.
TEST(library, two_measurements_at_once_give_what_each_gives_alone)
{
    psnr_geometry geometry{};
    ASSERT_EQ(psnr_make_geometry(256, 256, 444, 0, &geometry), PSNR_OK);
    const std::uint64_t frame = psnr_frame_bytes(&geometry);
    const std::vector<std::uint8_t> inputs[4] = {random_bytes(frame * 30, 1, 96, 64), random_bytes(frame * 30, 2, 96, 64),
                                                 random_bytes(frame * 20, 3, 96, 64), random_bytes(frame * 25, 4, 96, 64)};
    // First each pair is measured alone, one after the other. The two pairs (30/30 and 20/25
    // frames) differ in length, so swapped results would show.
    const measured_pair alone[2] = {measure_files(inputs[0], inputs[1], geometry),
                                    measure_files(inputs[2], inputs[3], geometry)};
    measured_pair together[2];
    // The second pair runs on another thread while this thread measures the first, and both
    // results must equal the runs made alone.
    std::thread other([&] { together[1] = measure_files(inputs[2], inputs[3], geometry); });
    together[0] = measure_files(inputs[0], inputs[1], geometry);
    other.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(together[i].status, PSNR_OK);
        EXPECT_EQ(together[i].mean, alone[i].mean);
        EXPECT_EQ(together[i].values.size(), alone[i].values.size());
    }
}

// The caller's code must not run on a helper, nor with a lock held that
// stops the workers: while the callback of frame 0 waits, the workers read
// the distorted pipe on, further than a pipe and a ring of two frames hold.
// A caller who asks for 100000 threads gets 16.
TEST(library, callbacks_run_on_the_calling_thread_while_at_most_16_workers_go_on)
{
    // 1024*1024 samples at 4:4:4, one byte each, gives 3 MiB per frame.
    constexpr std::size_t frame = std::size_t{3} << 20;  // 1024 x 1024, code 444
    constexpr std::size_t frames = 12;
    // 8 frames, or 24 MiB, is the amount the feeder must get through while the first callback is
    // still waiting.
    constexpr std::size_t further_than_pipe_and_ring = 8 * frame;
    psnr_geometry geometry{};
    ASSERT_EQ(psnr_make_geometry(1024, 1024, 444, 0, &geometry), PSNR_OK);
    const int source = file_holding(random_bytes(frame * frames, 1, 96, 64));
    const auto distorted = random_bytes(frame * frames, 2, 96, 64);
    // With SIGPIPE ignored, a write to a pipe whose reader has gone fails with EPIPE and ends the
    // feeder loop instead of killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::atomic<std::size_t> fed{0};
    std::thread feeder([&] {
        // fed counts only frames written in full, and a short or failed write stops the feeding.
        for (std::size_t at = 0; at < distorted.size(); at += frame) {
            if (write(ends[1], distorted.data() + at, frame) != static_cast<ssize_t>(frame)) {
                break;
            }
            fed += frame;
        }
        // Closing the write end gives the reader end-of-file after the last frame.
        close(ends[1]);
    });
    // Counts this process's threads as the entries under /proc/self/task.
    const auto tasks = [] {
        const std::filesystem::path own = "/proc/self/task";
        return std::distance(std::filesystem::directory_iterator(own), std::filesystem::directory_iterator());
    };
    struct observed {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<std::size_t>* fed;
        std::ptrdiff_t tasks_before;
        std::ptrdiff_t (*tasks)();
        std::size_t elsewhere = 0;
        std::size_t fed_while_waiting = 0;
        std::ptrdiff_t most_tasks = 0;
    } seen{std::this_thread::get_id(), &fed, tasks(), +tasks};
    psnr_options options = PSNR_OPTIONS_INIT;
    options.threads = 100000;
    options.user = &seen;
    // The callback captures nothing, so it converts to the C function pointer on_frame needs, and
    // it reaches its state only through user.
    options.on_frame = [](void* user, std::uint64_t index, std::uint64_t, std::uint64_t, double) {
        auto& o = *static_cast<observed*>(user);
        o.elsewhere += std::this_thread::get_id() != o.caller ? 1 : 0;
        // At frame 0 it waits up to 10 s for the feeder to pass 24 MiB. That happens only if the
        // workers keep draining the pipe while this callback blocks; otherwise fed stalls and the
        // check below fails. The thread count is sampled while the workers are busy.
        if (index == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (*o.fed < further_than_pipe_and_ring && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            o.fed_while_waiting = *o.fed;
            o.most_tasks = o.tasks();
        }
    };
    std::uint64_t compared = 0;
    // The mean may be null; compared still receives the number of frame pairs.
    EXPECT_EQ(psnr_measure_fds(source, ends[0], &geometry, &options, nullptr, &compared), PSNR_OK);
    // The read end is closed before joining the feeder, so a feeder blocked in write gets EPIPE
    // and returns instead of hanging the join.
    close(ends[0]);
    feeder.join();
    close(source);
    EXPECT_EQ(compared, frames);
    EXPECT_EQ(seen.elsewhere, 0U) << "callbacks ran on helper threads";
    EXPECT_GE(seen.fed_while_waiting, further_than_pipe_and_ring) << "the workers waited for the callback";
    // tasks_before already includes this thread and the feeder, so the call may add at most 15
    // threads even though 100000 were requested.
    EXPECT_LE(seen.most_tasks, seen.tasks_before + 15) << "more than 16 threads";
}

// A Y4M file read by position until a frame line with parameters is read on
// in order from there, never again from the start: a change to frames
// already reported is not seen, and the reported values average to the mean.
TEST(library, a_y4m_file_is_not_read_twice_where_it_changes_after_a_frame_is_reported)
{
    psnr_geometry geometry{};
    ASSERT_EQ(psnr_make_geometry(16, 8, 420, 0, &geometry), PSNR_OK);
    // 16x8 at 4:2:0: 128 luma bytes plus two 32-byte chroma planes is 192 bytes.
    constexpr std::size_t frame = 16 * 8 * 3 / 2;
    const auto raw_source = random_bytes(frame * 6, 1, 96, 64);
    const auto distorted = random_bytes(frame * 6, 2, 96, 64);
    const std::string header = "YUV4MPEG2 W16 H8 C420\n";
    std::vector<std::uint8_t> y4m(header.begin(), header.end());
    for (std::size_t f = 0; f < 6; ++f) {
        // Only the fourth frame line carries a parameter.
        const std::string line = f == 3 ? "FRAME Ixyz\n" : "FRAME\n";
        y4m.insert(y4m.end(), line.begin(), line.end());
        y4m.insert(y4m.end(), raw_source.begin() + static_cast<std::ptrdiff_t>(f * frame),
                   raw_source.begin() + static_cast<std::ptrdiff_t>((f + 1) * frame));
    }
    double unchanged = -1.0;
    // The mean of the unmodified frames, taken in memory with default options, is the reference
    // for the rewritten file.
    ASSERT_EQ(psnr_measure_frames(raw_source.data(), distorted.data(), 6, &geometry, nullptr, &unchanged), PSNR_OK);

    struct rewriting {
        int fd;
        std::size_t first_frame_at;
        std::vector<frame_record> values;
    } run{file_holding(y4m), header.size() + 6, {}};
    psnr_options options = PSNR_OPTIONS_INIT;
    options.user = &run;
    options.on_frame = [](void* user, std::uint64_t index, std::uint64_t sse, std::uint64_t samples, double psnr) {
        auto& r = *static_cast<rewriting*>(user);
        r.values.push_back({index, sse, samples, psnr});
        // After frame 0 is reported, its 128 luma bytes are overwritten with zeros. pwrite leaves
        // the file offset alone, so only a second read from that position would see the change.
        if (index == 0) {
            const std::vector<std::uint8_t> other(16 * 8, 0);
            EXPECT_EQ(pwrite(r.fd, other.data(), other.size(), static_cast<off_t>(r.first_frame_at)),
                      static_cast<ssize_t>(other.size()));
        }
    };
    const int d = file_holding(distorted);
    double mean = -1.0;
    ASSERT_EQ(psnr_measure_fds(run.fd, d, &geometry, &options, &mean, nullptr), PSNR_OK);
    close(run.fd);
    close(d);
    ASSERT_EQ(run.values.size(), 6U);
    double sum = 0.0;
    for (std::size_t f = 0; f < run.values.size(); ++f) {
        EXPECT_EQ(run.values[f].index, f);
        sum += run.values[f].psnr;
    }
    EXPECT_EQ(mean, sum / 6.0);
    // Equal to the mean of the unchanged frames: the zeroed luma never entered any reported value.
    EXPECT_EQ(mean, unchanged);
}

TEST(library, refuses_what_the_tool_refuses_and_arguments_it_cannot_use)
{
    psnr_geometry geometry{};
    EXPECT_EQ(psnr_make_geometry(0, 4, 420, 0, &geometry), PSNR_INVALID_WIDTH_OR_HEIGHT);
    EXPECT_EQ(psnr_make_geometry(4, 0, 445, 0, &geometry), PSNR_INVALID_WIDTH_OR_HEIGHT);
    EXPECT_EQ(psnr_make_geometry(4, 4, 445, 0, &geometry), PSNR_INVALID_FORMAT);
    EXPECT_EQ(psnr_make_geometry(4, 4, 420, 0, nullptr), PSNR_INVALID_ARGUMENT);
    // Built directly, so psnr_make_geometry's checks never ran. psnr_frame_bytes gives 0 for it
    // and the measurement refuses it.
    const psnr_geometry unchecked{0, 4, 420, 0};
    EXPECT_EQ(psnr_frame_bytes(&unchecked), 0U);
    EXPECT_EQ(psnr_measure_fds(0, 0, &unchecked, nullptr, nullptr, nullptr), PSNR_INVALID_ARGUMENT);
    // A multiplex value of 7 is accepted and stored as 1.
    ASSERT_EQ(psnr_make_geometry(4, 4, 420, 7, &geometry), PSNR_OK);
    EXPECT_EQ(geometry.multiplex, 1);
    psnr_options too_small = PSNR_OPTIONS_INIT;
    // A size field smaller than the structure is refused, as is one larger than any size the
    // library knows (below). The frame count is 0 there, so the null buffers are not what is
    // refused.
    too_small.size = sizeof(std::size_t);
    EXPECT_EQ(psnr_measure_frames(nullptr, nullptr, 0, &geometry, &too_small, nullptr), PSNR_INVALID_ARGUMENT);
    EXPECT_EQ(psnr_measure_frames(nullptr, nullptr, 1, &geometry, nullptr, nullptr), PSNR_INVALID_ARGUMENT);
    psnr_options unknown_size = PSNR_OPTIONS_INIT;
    unknown_size.size = sizeof(psnr_options) + 32;
    EXPECT_EQ(psnr_measure_frames(nullptr, nullptr, 0, &geometry, &unknown_size, nullptr), PSNR_INVALID_ARGUMENT);
    psnr_options unknown_reading = PSNR_OPTIONS_INIT;
    unknown_reading.file_reading = 3;
    EXPECT_EQ(psnr_measure_fds(0, 0, &geometry, &unknown_reading, nullptr, nullptr), PSNR_INVALID_ARGUMENT);

    // open()'s failure passed on unchecked must not wait forever; a closed
    // descriptor is an input that cannot be read.
    const int frames = file_holding(std::vector<std::uint8_t>(48, 1));
    // The descriptor number is closed right after dup, so it names no open file. This is read
    // failure, unlike -1, which is refused as an argument.
    int closed = dup(frames);
    close(closed);
    EXPECT_EQ(psnr_measure_fds(-1, frames, &geometry, nullptr, nullptr, nullptr), PSNR_INVALID_ARGUMENT);
    EXPECT_EQ(psnr_measure_fds(frames, -1, &geometry, nullptr, nullptr, nullptr), PSNR_INVALID_ARGUMENT);
    EXPECT_EQ(psnr_measure_fds(closed, frames, &geometry, nullptr, nullptr, nullptr), PSNR_SOURCE_READ_ERROR);
    close(frames);

    // A file the caller may only write cannot be read, however many
    // threads read it.
    char path[] = "/tmp/psnr_write_only_XXXXXX";
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    const auto bytes = random_bytes(std::size_t{24} << 20, 5);
    ASSERT_EQ(write(made, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int write_only = open(path, O_WRONLY | O_CLOEXEC);
    const int readable = open(path, O_RDONLY | O_CLOEXEC);
    // The same refusal must come with one thread and with several reading the 24 MiB file.
    for (const std::int32_t threads : {1, 4}) {
        psnr_options options = PSNR_OPTIONS_INIT;
        options.threads = threads;
        EXPECT_EQ(psnr_measure_fds(write_only, readable, &geometry, &options, nullptr, nullptr), PSNR_SOURCE_READ_ERROR)
            << threads << " threads";
    }
    for (const int fd : {made, write_only, readable}) {
        close(fd);
    }
    unlink(path);

    // A Y4M header that names another size: the tool's message for it.
    const std::string y4m = "YUV4MPEG2 W8 H4 C420\nFRAME\n" + std::string(48, 'x');
    const std::vector<std::uint8_t> header(y4m.begin(), y4m.end());
    ASSERT_EQ(psnr_make_geometry(4, 4, 420, 0, &geometry), PSNR_OK);
    EXPECT_EQ(measure_files(header, header, geometry).status, PSNR_INVALID_WIDTH_OR_HEIGHT);
}

// A caller's stop ends a call that would wait or run for ever: on a
// stream that stalls before its first frame, beside a file whose end only
// reading the stream to its end would find, and on streams that never end.
TEST(library, a_stop_ends_a_call_on_streams_that_stall_or_never_end)
{
    const psnr_format format{64, 64, PSNR_LAYOUT_GRAY, 8};
    const int file = file_holding(std::vector<std::uint8_t>(64 * 64 * 3, 7));
    const struct {
        const char* name;
        const char* source;  // null: the file
        const char* distorted;  // null: a pipe nobody writes to
        std::int32_t threads;
    } rows[] = {
        {"stalled_pipe", "/dev/zero", nullptr, 0},
        {"stalled_pipe_beside_a_file", nullptr, nullptr, 1},
        {"endless_streams", "/dev/zero", "/dev/zero", 0},
        {"endless_streams_one_thread", "/dev/zero", "/dev/zero", 1},
        {"endless_stream_beside_a_file", nullptr, "/dev/zero", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int pipe_ends[2] = {-1, -1};
        ASSERT_EQ(pipe(pipe_ends), 0);
        const int source = row.source != nullptr ? open(row.source, O_RDONLY | O_CLOEXEC) : file;
        const int distorted = row.distorted != nullptr ? open(row.distorted, O_RDONLY | O_CLOEXEC) : pipe_ends[0];
        // The shared file is reused by several rows, so it is rewound to read from its start each
        // time.
        lseek(file, 0, SEEK_SET);
        std::int32_t stop = 0;
        psnr_options options = PSNR_OPTIONS_INIT;
        options.threads = row.threads;
        options.stop = &stop;
        // After 300 ms the flag is set with a relaxed atomic store. The call must then return
        // PSNR_STOPPED, and do so within 5 s.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            __atomic_store_n(&stop, 1, __ATOMIC_RELAXED);
        });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(psnr_measure_format_fds(source, distorted, &format, &options, nullptr), PSNR_STOPPED);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        stopper.join();
        // Only descriptors opened for this row are closed: the shared file is closed once after
        // the loop, and a pipe end used as the distorted input is left to the pipe pair entries,
        // so none is closed twice.
        for (const int fd : {source == file ? -1 : source, distorted == pipe_ends[0] ? -1 : distorted,
                             pipe_ends[0], pipe_ends[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    close(file);
    EXPECT_STREQ(psnr_status_text(PSNR_STOPPED), "stopped");
}

// What the inputs' ends say, in the words every front end prints.
TEST(library, doubts_say_what_the_inputs_ends_show)
{
    const struct {
        const char* name;
        // frames compared, whole frames per side and bytes past the last whole frame per side, in
        // source, distorted order.
        std::uint64_t frames, whole[2], trailing[2];
        std::vector<std::string> said;
    } rows[] = {
        {"equal_and_whole", 3, {3, 3}, {0, 0}, {}},
        {"a_partial_frame", 3, {3, 3}, {0, 5}, {"d ends 5 bytes into a frame"}},
        {"unequal_lengths", 2, {3, 2}, {0, 0}, {"s holds 3 whole frames, d 2"}},
        {"no_frame_pair", 0, {0, 2}, {0, 0}, {"s holds 0 whole frames, d 2", "no whole frame pair to compare"}},
        {"cut_during_the_run", 172, {50, 172}, {0, 0},
         {"s was cut during the run: it holds 50 whole frames now, 172 were compared", "s holds 50 whole frames, d 172"}},
    };
    for (const auto& row : rows) {
        psnr_summary summary = PSNR_SUMMARY_INIT;
        summary.frames = row.frames;
        summary.source = {row.whole[0], row.trailing[0], ""};
        summary.distorted = {row.whole[1], row.trailing[1], ""};
        std::vector<std::string> said;
        char text[128];
        // Doubts are fetched by index, starting at 0, until the call returns 0 or less, and each
        // call writes one sentence naming the sides "s" and "d". Example: with 50 whole source
        // frames now but 172 compared, two sentences come back.
        while (psnr_summary_doubt(&summary, said.size(), "s", "d", text, sizeof text) > 0) {
            said.emplace_back(text);
        }
        EXPECT_EQ(said, row.said) << row.name;
    }
}

// Names as ffmpeg has them, and sizes checked before they are multiplied.
TEST(library, formats_are_ffmpeg_s_names_of_frames_that_fit)
{
    const struct {
        const char* name;
        std::uint32_t width, height;
        psnr_status status;
    } rows[] = {
        {"yuv420p", 1920, 1080, PSNR_OK},
        {"yuv422p10le", 1920, 1080, PSNR_OK},
        {"gray9le", 2, 2, PSNR_OK},
        {"yuv444p14le", 2, 2, PSNR_OK},
        {"yuv420p11le", 2, 2, PSNR_INVALID_FORMAT},
        {"gray13le", 2, 2, PSNR_INVALID_FORMAT},
        {"yuv444p15le", 2, 2, PSNR_INVALID_FORMAT},
        {"yuv420p010le", 2, 2, PSNR_INVALID_FORMAT},
        {"yuv420p10be", 2, 2, PSNR_INVALID_FORMAT},
        {"gray", 4294967295U, 4294967295U, PSNR_INVALID_WIDTH_OR_HEIGHT},
        {"uyvy422", 3037000500U, 3037000500U, PSNR_INVALID_WIDTH_OR_HEIGHT},
        {"yuv444p16le", 65536, 65536, PSNR_INVALID_WIDTH_OR_HEIGHT},
        {"gray", 46340, 46340, PSNR_OK},
        {"p012le", 7, 5, PSNR_OK},
        {"nv21", 7, 5, PSNR_OK},
        {"yuyv422", 7, 2, PSNR_INVALID_WIDTH_OR_HEIGHT},
        {"nv1210le", 2, 2, PSNR_INVALID_FORMAT},
        {"p011le", 2, 2, PSNR_INVALID_FORMAT},
    };
    for (const auto& row : rows) {
        psnr_format format{};
        EXPECT_EQ(psnr_format_from_name(row.name, row.width, row.height, &format), row.status)
            << row.name << ' ' << row.width << 'x' << row.height;
    }
}

// A cap is a ceiling in dB above 0: at or below it would turn every value into it.
TEST(library, refuses_a_cap_that_is_not_above_0)
{
    const psnr_format format{2, 2, PSNR_LAYOUT_GRAY, 8};
    for (const double cap : {-5.0, 0.0}) {
        psnr_options options = PSNR_OPTIONS_INIT;
        options.identical = PSNR_IDENTICAL_CAPPED;
        options.identical_cap = cap;
        psnr_session* session = nullptr;
        // Both a negative cap and a zero cap are refused when the session opens, before any frame
        // is read.
        EXPECT_EQ(psnr_session_open(&format, &options, &session), PSNR_INVALID_ARGUMENT) << cap;
    }
}

TEST(library, version_is_the_header_s)
{
    // The version text is the three header numbers joined by dots.
    const std::string expected = std::to_string(PSNR_VERSION_MAJOR) + "." + std::to_string(PSNR_VERSION_MINOR) +
                                 "." + std::to_string(PSNR_VERSION_PATCH);
    EXPECT_EQ(psnr_version(), expected);
}

}  // namespace
