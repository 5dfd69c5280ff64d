#include "psnr_measurement.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sse_kernels.h"

namespace {

// Frames are handed out in batches of about this many bytes; two batches per
// input are in flight at once, which bounds the memory an input needs. Maps of
// 8 MiB measured faster on 1080p than 4 MiB, and as fast as 16 or 64 MiB.
constexpr std::int64_t batch_bytes = std::int64_t{8} << 20;
constexpr std::int64_t batch_max_frames = 65536;
// Fewer, larger pipe transfers: the most an unprivileged process may ask for.
constexpr int pipe_bytes = 1 << 20;

enum class read_outcome { whole, incomplete, failed };

// How one input is read. A regular file of known size that can be mapped is
// mapped a batch at a time, and only the compared range of its frames is
// touched; anything else (a pipe, a FIFO, a device, a file that reports no
// size) is read forward in whole frames.
struct sequence_input {
    int fd;
    bool mapped;
    std::int64_t start;         // offset of the first frame, mapped only
    std::int64_t whole_frames;  // mapped only
};

sequence_input describe_input(int fd, const frame_geometry& geometry, struct stat& status)
{
    if (fstat(fd, &status) != 0) {
        return {fd, false, 0, 0};
    }
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        const off_t start = lseek(fd, 0, SEEK_CUR);
        void* probe = mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
        if (start >= 0 && start <= status.st_size && probe != MAP_FAILED) {
            munmap(probe, 1);
            return {fd, true, start, (status.st_size - start) / geometry.frame_size};
        }
        if (probe != MAP_FAILED) {
            munmap(probe, 1);
        }
    }
    if (S_ISFIFO(status.st_mode)) {
        fcntl(fd, F_SETPIPE_SZ, pipe_bytes);
    }
    return {fd, false, 0, 0};
}

std::size_t compared_bytes(const frame_geometry& geometry)
{
    // Interleaved: the odd positions below frame_size lie in its first
    // frame_size rounded down to even bytes.
    return geometry.sample_step == 1 ? static_cast<std::size_t>(geometry.luma_size)
                                     : static_cast<std::size_t>(geometry.frame_size & ~1);
}

std::uint64_t sse_of_bytes(const std::uint8_t* source, const std::uint8_t* distorted,
                           std::size_t length, const frame_geometry& geometry)
{
    const sse_kernel& kernel = best_sse_kernel();
    return geometry.sample_step == 1 ? kernel.contiguous(source, distorted, length)
                                     : kernel.odd_bytes(source, distorted, length / 2);
}

// What one worker holds for one batch of frame pairs.
struct worker {
    std::unique_ptr<std::uint8_t[]> frames[2];  // stream inputs: the batch's frames
    std::unique_ptr<double[]> frame_psnr_values;
    std::int64_t first_frame = 0;
    std::int64_t frames_taken = 0;
    bool batch_full = false;
    measure_status status = measure_status::ok;
};

// Batches are fetched in order, compared by whichever worker holds them, and
// their frame values added in frame order, so the sum is the sequential one.
// Each input has its own fetch turn, so that two pipes are read at once; one
// pipe named twice has a single turn, which alternates source and distorted
// frame by frame.
struct run {
    sequence_input inputs[2];
    bool one_stream = false;
    frame_geometry geometry;
    std::int64_t batch_frames;
    std::mutex lock;
    std::condition_variable turn_changed;
    std::int64_t fetch_turn[2] = {0, 0};
    std::int64_t combine_turn = 0;
    std::int64_t final_batch = INT64_MAX;  // no batch after it is fetched
    bool ended = false;                    // a combined batch held the last frame pair
    int stop_pipe[2] = {-1, -1};           // readable once final_batch is known
    std::int64_t frame_count = 0;
    double psnr_sum = 0.0;
    measure_status status = measure_status::ok;
};

// Called with the lock held. Also wakes a worker that waits for input of a
// later batch, which can no longer count.
void stop_fetching_after(run& r, std::int64_t batch)
{
    if (r.final_batch == INT64_MAX && r.stop_pipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = write(r.stop_pipe[1], &byte, 1);
    }
    r.final_batch = std::min(r.final_batch, batch);
}

bool is_past_the_end(run& r, std::int64_t batch)
{
    const std::lock_guard<std::mutex> hold(r.lock);
    return batch > r.final_batch;
}

// Fills the buffer with the batch's next frame from a stream; a short count
// at its end is not whole, nor is a frame of a batch past the end.
read_outcome read_frame(int fd, std::uint8_t* into, std::size_t length, run& r, std::int64_t batch)
{
    int stop_fd = r.stop_pipe[0];
    std::size_t filled = 0;
    while (filled < length) {
        if (stop_fd >= 0) {
            pollfd waits[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return read_outcome::failed;
            }
            if (waits[1].revents != 0) {
                if (is_past_the_end(r, batch)) {
                    return read_outcome::incomplete;
                }
                stop_fd = -1;  // this batch still counts: read it to its end
            }
        }
        const ssize_t got = read(fd, into + filled, length - filled);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return read_outcome::incomplete;
        } else if (errno != EINTR) {
            return read_outcome::failed;
        }
    }
    return read_outcome::whole;
}

bool allocate_worker(worker& w, const run& r)
{
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    const auto count = static_cast<std::size_t>(r.batch_frames);
    for (int side = 0; side < 2; ++side) {
        if (!r.inputs[side].mapped) {
            w.frames[side].reset(new (std::nothrow) std::uint8_t[frame_bytes * count]);
            if (!w.frames[side]) {
                return false;
            }
        }
    }
    w.frame_psnr_values.reset(new (std::nothrow) double[count]);
    return static_cast<bool>(w.frame_psnr_values);
}

// Takes up to limit frames of one input for the worker's batch and says how
// many are whole and how taking them ended.
std::int64_t fetch_side(worker& w, run& r, std::int64_t batch, int side, std::int64_t limit,
                        read_outcome& outcome)
{
    const sequence_input& input = r.inputs[side];
    if (input.mapped) {
        const std::int64_t taken = std::clamp(input.whole_frames - w.first_frame, std::int64_t{0}, limit);
        outcome = taken == limit ? read_outcome::whole : read_outcome::incomplete;
        return taken;
    }
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    outcome = read_outcome::whole;
    for (std::int64_t i = 0; i < limit; ++i) {
        outcome = read_frame(input.fd, w.frames[side].get() + static_cast<std::size_t>(i) * frame_bytes,
                             frame_bytes, r, batch);
        if (outcome != read_outcome::whole) {
            return i;
        }
    }
    return limit;
}

// A mapped file that shrinks under us raises SIGBUS on the pages it lost;
// the worker comparing them jumps back and ends its batch there, as at the
// end of the input.
thread_local sigjmp_buf* bus_error_return = nullptr;

void on_bus_error(int)
{
    if (bus_error_return != nullptr) {
        siglongjmp(*bus_error_return, 1);
    }
    signal(SIGBUS, SIG_DFL);  // not ours: fail as without this handler
}

struct window {
    void* address = MAP_FAILED;
    std::size_t length = 0;
    const std::uint8_t* first_frame = nullptr;
};

// Maps the compared range of frames [first, first + count) of the input.
window map_frames(const sequence_input& input, const frame_geometry& geometry, std::int64_t first,
                  std::int64_t count)
{
    static const std::int64_t page = sysconf(_SC_PAGESIZE);
    const std::int64_t begin = input.start + first * geometry.frame_size;
    const std::int64_t aligned = begin / page * page;
    const auto length = static_cast<std::size_t>(begin - aligned + (count - 1) * geometry.frame_size) +
                        compared_bytes(geometry);
    window w;
    w.address = mmap(nullptr, length, PROT_READ, MAP_SHARED, input.fd,
                     static_cast<off_t>(aligned));
    if (w.address != MAP_FAILED) {
        w.length = length;
        w.first_frame = static_cast<const std::uint8_t*>(w.address) + (begin - aligned);
    }
    return w;
}

// Compares frames [0, count) of the batch; returns how many were compared
// before a mapped input turned out shorter than it was.
std::int64_t compare_frames(worker& w, const run& r, const std::uint8_t* const bases[2],
                            std::int64_t count)
{
    const frame_geometry& geometry = r.geometry;
    const std::size_t length = compared_bytes(geometry);
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    volatile std::int64_t compared = 0;
    sigjmp_buf back;
    if (sigsetjmp(back, 1) == 0) {
        bus_error_return = &back;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) * frame_bytes;
            w.frame_psnr_values[i] =
                frame_psnr(sse_of_bytes(bases[0] + at, bases[1] + at, length, geometry), geometry.luma_size);
            compared = i + 1;
        }
    }
    bus_error_return = nullptr;
    return compared;
}

void compare_batch(worker& w, const run& r)
{
    if (w.frames_taken == 0) {
        return;
    }
    window windows[2];
    const std::uint8_t* bases[2] = {w.frames[0].get(), w.frames[1].get()};
    bool mapped = true;
    for (int side = 0; side < 2; ++side) {
        if (r.inputs[side].mapped) {
            windows[side] = map_frames(r.inputs[side], r.geometry, w.first_frame, w.frames_taken);
            bases[side] = windows[side].first_frame;
            mapped = mapped && bases[side] != nullptr;
        }
    }
    if (!mapped) {
        w.frames_taken = 0;
        w.batch_full = false;
        w.status = measure_status::out_of_memory;
    } else {
        const std::int64_t compared = compare_frames(w, r, bases, w.frames_taken);
        w.batch_full = w.batch_full && compared == w.frames_taken;
        w.frames_taken = compared;
    }
    for (const window& mapping : windows) {
        if (mapping.address != MAP_FAILED) {
            munmap(mapping.address, mapping.length);
        }
    }
}

void combine_batch(const worker& w, run& r)
{
    if (r.ended) {
        return;
    }
    for (std::int64_t i = 0; i < w.frames_taken; ++i) {
        r.psnr_sum += w.frame_psnr_values[i];
    }
    r.frame_count += w.frames_taken;
    if (w.status != measure_status::ok) {
        r.status = w.status;
    }
    if (!w.batch_full) {
        r.ended = true;
        stop_fetching_after(r, w.first_frame / r.batch_frames);
    }
}

// Fetches both inputs of one batch in their turns; false for a batch past
// the end, which holds nothing to compare.
bool fetch_batch(worker& w, run& r, std::int64_t batch)
{
    const measure_status errors[2] = {measure_status::source_read_error,
                                      measure_status::distorted_read_error};
    w.first_frame = batch * r.batch_frames;
    std::int64_t taken[2] = {};
    read_outcome outcomes[2] = {};
    std::int64_t limit = r.batch_frames;
    for (int side = 0; side < 2; ++side) {
        const int counter = r.one_stream ? 0 : side;
        const std::int64_t turn = r.one_stream ? batch * 2 + side : batch;
        std::unique_lock<std::mutex> hold(r.lock);
        r.turn_changed.wait(hold, [&] { return r.fetch_turn[counter] == turn || batch > r.final_batch; });
        if (batch > r.final_batch) {
            return false;
        }
        hold.unlock();
        // The distorted input is needed only as far as the source went.
        taken[side] = fetch_side(w, r, batch, side, limit, outcomes[side]);
        limit = taken[side];
        hold.lock();
        if (taken[side] < r.batch_frames) {
            stop_fetching_after(r, batch);
        }
        r.fetch_turn[counter] = turn + 1;
        r.turn_changed.notify_all();
    }
    // The input read first in frame order ended the batch.
    const int ending = taken[1] < taken[0] ? 1 : 0;
    w.frames_taken = taken[1];
    w.batch_full = taken[1] == r.batch_frames;
    w.status = outcomes[ending] == read_outcome::failed ? errors[ending] : measure_status::ok;
    return true;
}

void work(worker& w, run& r, std::int64_t first_batch, std::int64_t stride)
{
    for (std::int64_t batch = first_batch;; batch += stride) {
        if (!fetch_batch(w, r, batch)) {
            return;
        }
        compare_batch(w, r);
        std::unique_lock<std::mutex> hold(r.lock);
        r.turn_changed.wait(hold, [&] { return r.combine_turn == batch; });
        combine_batch(w, r);
        r.combine_turn = batch + 1;
        r.turn_changed.notify_all();
        if (batch >= r.final_batch) {
            return;
        }
    }
}

struct helper_start {
    worker* w;
    run* r;
};

void* helper_main(void* argument)
{
    const auto* start = static_cast<const helper_start*>(argument);
    work(*start->w, *start->r, 1, 2);
    return nullptr;
}

}  // namespace

std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry)
{
    // Each term is at most 255^2 and a frame holds under 2^31 samples, so the
    // sum stays below 255^2 * 2^31 < 2^47: exact in 64 bits and in a double.
    return sse_of_bytes(source.data(), distorted.data(), compared_bytes(geometry), geometry);
}

double frame_psnr(std::uint64_t sse, std::int32_t luma_size)
{
    if (sse == 0) {
        return 0.0;
    }
    const double mse = static_cast<double>(sse) / luma_size;
    return 20.0 * std::log10(255.0 / std::sqrt(mse));
}

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 double& average_psnr)
{
    run r;
    struct stat status[2] {};
    r.inputs[0] = describe_input(source_fd, geometry, status[0]);
    r.inputs[1] = describe_input(distorted_fd, geometry, status[1]);
    r.one_stream = !r.inputs[0].mapped && !r.inputs[1].mapped && status[0].st_ino != 0 &&
                   status[0].st_dev == status[1].st_dev && status[0].st_ino == status[1].st_ino;
    r.geometry = geometry;
    r.batch_frames = std::clamp(batch_bytes / geometry.frame_size, std::int64_t{1}, batch_max_frames);
    if (r.one_stream) {
        r.batch_frames = 1;
    } else if (r.inputs[0].mapped && r.inputs[1].mapped) {
        // Short inputs still split over both workers.
        r.batch_frames = std::min(
            r.batch_frames,
            std::max<std::int64_t>(1, std::min(r.inputs[0].whole_frames, r.inputs[1].whole_frames) / 2));
    }

    worker workers[2];
    if (!allocate_worker(workers[0], r)) {
        return measure_status::out_of_memory;
    }
    struct sigaction bus_error {};
    struct sigaction previous_bus_error {};
    bus_error.sa_handler = on_bus_error;
    sigemptyset(&bus_error.sa_mask);
    const bool guarded = (r.inputs[0].mapped || r.inputs[1].mapped) &&
                         sigaction(SIGBUS, &bus_error, &previous_bus_error) == 0;

    // A second worker is only an aid: without memory, a thread or a way to
    // wake it for it, one worker takes every batch.
    helper_start start{&workers[1], &r};
    pthread_t helper{};
    const bool two_workers = allocate_worker(workers[1], r) &&
                             pipe2(r.stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0 &&
                             pthread_create(&helper, nullptr, helper_main, &start) == 0;
    work(workers[0], r, 0, two_workers ? 2 : 1);
    if (two_workers) {
        pthread_join(helper, nullptr);
    }
    for (const int end : r.stop_pipe) {
        if (end >= 0) {
            close(end);
        }
    }
    if (guarded) {
        sigaction(SIGBUS, &previous_bus_error, nullptr);
    }

    if (r.status != measure_status::ok) {
        return r.status;
    }
    average_psnr = r.frame_count > 0 ? r.psnr_sum / static_cast<double>(r.frame_count) : 0.0;
    return measure_status::ok;
}
