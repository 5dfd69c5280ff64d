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

#include "squared_error_kernels.h"

namespace {

// Frames are handed out in batches of about this many bytes, or one frame;
// two batches per input are in flight at once, which bounds the memory an
// input needs. On 1080p, maps of 8 MiB measured faster than 4 MiB and as
// fast as 16 or 64 MiB; stream batches of one frame, which stay in the
// caches between read and compare, faster than 4 or 8 MiB.
constexpr std::int64_t mapped_batch_bytes = std::int64_t{8} << 20;
constexpr std::int64_t stream_batch_bytes = std::int64_t{1} << 20;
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
        const bool mappable = probe != MAP_FAILED;
        if (mappable) {
            munmap(probe, 1);
        }
        if (mappable && start >= 0 && start <= status.st_size) {
            return {fd, true, start, (status.st_size - start) / geometry.frame_size};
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
    const squared_error_kernel& kernel = best_squared_error_kernel();
    return geometry.sample_step == 1 ? kernel.contiguous(source, distorted, length)
                                     : kernel.odd_bytes(source, distorted, length / 2);
}

// One batch of frame pairs and what is held for it: the frames of stream
// inputs, how far each input went, and the frame values.
struct batch_holder {
    std::unique_ptr<std::uint8_t[]> frames[2];
    std::unique_ptr<double[]> frame_psnr_values;
    std::int64_t batch = 0;
    std::int64_t first_frame = 0;
    std::int64_t taken[2] = {};
    read_outcome outcomes[2] = {};
    int inputs_fetched = 0;
    std::int64_t frames_taken = 0;
    bool batch_full = false;
    measure_status status = measure_status::ok;
};

// Batches are fetched in order and their frame values added in frame order,
// so the sum is the sequential one. Two ways to share them out:
// - by batch: each worker fetches both inputs of every other batch, in turns
//   per input, so that two different inputs are read at once; one pipe named
//   twice has a single turn, alternating source and distorted frame by frame;
// - by input, for two different streams: each worker reads one input for
//   every batch and so stays beside the process that feeds it; the worker
//   that completes a batch compares it.
struct run {
    sequence_input inputs[2];
    bool one_stream = false;
    frame_geometry geometry;
    std::int64_t batch_frames;
    std::mutex lock;
    std::condition_variable turn_changed;
    std::int64_t fetch_turn[2] = {0, 0};
    std::int64_t combine_turn = 0;
    std::int64_t end_frame = INT64_MAX;  // an input holds no whole frame from here on
    bool ended = false;                  // a combined batch held the last frame pair
    int stop_pipe[2] = {-1, -1};         // readable once end_frame is known
    std::int64_t frame_count = 0;
    double psnr_sum = 0.0;
    measure_status status = measure_status::ok;
};

// Called with the lock held. Also wakes a worker that waits for a frame past
// the end, which can no longer count.
void end_at(run& r, std::int64_t frame)
{
    if (frame < r.end_frame) {
        r.end_frame = frame;
        if (r.stop_pipe[1] >= 0) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t written = write(r.stop_pipe[1], &byte, 1);
        }
        r.turn_changed.notify_all();
    }
}

// The source frame at the end still decides how the run ends: a distorted
// frame that failed there counts only if the source frame is whole.
bool is_past_the_end(run& r, int side, std::int64_t frame)
{
    const std::lock_guard<std::mutex> hold(r.lock);
    return side == 0 ? frame > r.end_frame : frame >= r.end_frame;
}

// Fills the buffer with a frame from a stream; a short count at its end is
// not whole, nor is a frame found to lie past the end while it is awaited.
read_outcome read_frame(int fd, std::uint8_t* into, std::size_t length, run& r, int side,
                        std::int64_t frame)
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
                if (is_past_the_end(r, side, frame)) {
                    return read_outcome::incomplete;
                }
                stop_fd = -1;  // the other input ended later: this frame counts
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

bool allocate_holder(batch_holder& h, const run& r)
{
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    const auto count = static_cast<std::size_t>(r.batch_frames);
    for (int side = 0; side < 2; ++side) {
        if (!r.inputs[side].mapped) {
            h.frames[side].reset(new (std::nothrow) std::uint8_t[frame_bytes * count]);
            if (!h.frames[side]) {
                return false;
            }
        }
    }
    h.frame_psnr_values.reset(new (std::nothrow) double[count]);
    return static_cast<bool>(h.frame_psnr_values);
}

// Takes up to limit frames of one input for the batch and notes how many are
// whole and how taking them ended.
void fetch_input(batch_holder& h, run& r, int side, std::int64_t limit)
{
    const sequence_input& input = r.inputs[side];
    if (input.mapped) {
        h.taken[side] = std::clamp(input.whole_frames - h.first_frame, std::int64_t{0}, limit);
        h.outcomes[side] = h.taken[side] == limit ? read_outcome::whole : read_outcome::incomplete;
        return;
    }
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    h.taken[side] = limit;
    h.outcomes[side] = read_outcome::whole;
    for (std::int64_t i = 0; i < limit; ++i) {
        h.outcomes[side] =
            read_frame(input.fd, h.frames[side].get() + static_cast<std::size_t>(i) * frame_bytes,
                       frame_bytes, r, side, h.first_frame + i);
        if (h.outcomes[side] != read_outcome::whole) {
            h.taken[side] = i;
            return;
        }
    }
}

// Both inputs fetched: the pairs to compare run to the shorter input, and
// the input whose frame comes first in the reading order decides how the
// batch ended, the source on a tie.
void settle_batch(batch_holder& h, const run& r)
{
    const measure_status errors[2] = {measure_status::source_read_error,
                                      measure_status::distorted_read_error};
    const int ending = h.taken[1] < h.taken[0] ? 1 : 0;
    h.frames_taken = h.taken[ending];
    h.batch_full = h.frames_taken == r.batch_frames;
    h.status = h.outcomes[ending] == read_outcome::failed ? errors[ending] : measure_status::ok;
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
    (void)signal(SIGBUS, SIG_DFL);  // not ours: fail as without this handler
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
    const auto compared_length =
        static_cast<std::size_t>(begin - aligned + (count - 1) * geometry.frame_size) +
        compared_bytes(geometry);
    // An interleaved frame of one byte compares none; it still maps that
    // byte, which the file holds, as a map cannot be empty.
    const std::size_t length = std::max(compared_length, std::size_t{1});
    window w;
    w.address = mmap(nullptr, length, PROT_READ, MAP_SHARED, input.fd, static_cast<off_t>(aligned));
    if (w.address != MAP_FAILED) {
        w.length = length;
        w.first_frame = static_cast<const std::uint8_t*>(w.address) + (begin - aligned);
    }
    return w;
}

// Compares frames [0, count) of the batch; returns how many were compared
// before a mapped input turned out shorter than it was.
std::int64_t compare_frames(batch_holder& h, const run& r, const std::uint8_t* const bases[2],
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
            h.frame_psnr_values[i] = frame_psnr(
                sse_of_bytes(bases[0] + at, bases[1] + at, length, geometry), geometry.luma_size);
            compared = i + 1;
        }
    }
    bus_error_return = nullptr;
    return compared;
}

void compare_batch(batch_holder& h, const run& r)
{
    if (h.frames_taken == 0) {
        return;
    }
    window windows[2];
    const std::uint8_t* bases[2] = {h.frames[0].get(), h.frames[1].get()};
    bool mapped = true;
    for (int side = 0; side < 2; ++side) {
        if (r.inputs[side].mapped) {
            windows[side] = map_frames(r.inputs[side], r.geometry, h.first_frame, h.frames_taken);
            bases[side] = windows[side].first_frame;
            mapped = mapped && bases[side] != nullptr;
        }
    }
    if (!mapped) {
        h.frames_taken = 0;
        h.batch_full = false;
        h.status = measure_status::out_of_memory;
    } else {
        const std::int64_t compared = compare_frames(h, r, bases, h.frames_taken);
        h.batch_full = h.batch_full && compared == h.frames_taken;
        h.frames_taken = compared;
    }
    for (const window& mapping : windows) {
        if (mapping.address != MAP_FAILED) {
            munmap(mapping.address, mapping.length);
        }
    }
}

// Called with the lock held, for batches in order.
void combine_batch(const batch_holder& h, run& r)
{
    if (r.ended) {
        return;
    }
    for (std::int64_t i = 0; i < h.frames_taken; ++i) {
        r.psnr_sum += h.frame_psnr_values[i];
    }
    r.frame_count += h.frames_taken;
    if (h.status != measure_status::ok) {
        r.status = h.status;
    }
    if (!h.batch_full) {
        r.ended = true;
        end_at(r, h.first_frame + h.frames_taken);
    }
}

// Fetches both inputs of the holder's batch in their turns; false for a
// batch past the end, which holds nothing to compare. A batch that starts
// exactly at the end is still fetched: how its input ended counts.
bool fetch_batch(batch_holder& h, run& r)
{
    std::int64_t limit = r.batch_frames;
    for (int side = 0; side < 2; ++side) {
        const int counter = r.one_stream ? 0 : side;
        const std::int64_t turn = r.one_stream ? h.batch * 2 + side : h.batch;
        std::unique_lock<std::mutex> hold(r.lock);
        // A batch that began before the end was known still takes its turn.
        const auto is_past = [&] { return h.first_frame > r.end_frame; };
        r.turn_changed.wait(
            hold, [&] { return r.fetch_turn[counter] == turn || (side == 0 && is_past()); });
        if (is_past()) {
            if (side == 0) {
                return false;
            }
            limit = 0;
        }
        hold.unlock();
        // The distorted input is needed only as far as the source went.
        fetch_input(h, r, side, limit);
        limit = h.taken[side];
        hold.lock();
        if (h.taken[side] < r.batch_frames) {
            end_at(r, h.first_frame + h.taken[side]);
        }
        r.fetch_turn[counter] = turn + 1;
        r.turn_changed.notify_all();
    }
    settle_batch(h, r);
    return true;
}

void work_by_batch(batch_holder& h, run& r, std::int64_t first_batch, std::int64_t stride)
{
    for (std::int64_t batch = first_batch;; batch += stride) {
        h.batch = batch;
        h.first_frame = batch * r.batch_frames;
        if (!fetch_batch(h, r)) {
            return;
        }
        compare_batch(h, r);
        std::unique_lock<std::mutex> hold(r.lock);
        r.turn_changed.wait(hold, [&] { return r.combine_turn == batch; });
        combine_batch(h, r);
        r.combine_turn = batch + 1;
        r.turn_changed.notify_all();
        if (r.ended) {
            return;
        }
    }
}

// Batch b lives in holder b % 2, which is handed on to batch b + 2 once b is
// combined; the worker that fetches the second input of a batch completes it,
// so batches are combined in order.
void work_by_input(batch_holder holders[2], run& r, int side)
{
    for (std::int64_t batch = 0;; ++batch) {
        batch_holder& h = holders[batch % 2];
        std::unique_lock<std::mutex> hold(r.lock);
        r.turn_changed.wait(
            hold, [&] { return h.batch == batch || batch * r.batch_frames > r.end_frame; });
        if (batch * r.batch_frames > r.end_frame) {
            return;
        }
        hold.unlock();
        fetch_input(h, r, side, r.batch_frames);
        hold.lock();
        if (h.taken[side] < r.batch_frames) {
            end_at(r, h.first_frame + h.taken[side]);
        }
        if (++h.inputs_fetched < 2) {
            continue;
        }
        hold.unlock();
        settle_batch(h, r);
        compare_batch(h, r);
        hold.lock();
        combine_batch(h, r);
        h.inputs_fetched = 0;
        h.batch = batch + 2;
        h.first_frame = h.batch * r.batch_frames;
        r.turn_changed.notify_all();
        if (r.ended) {
            return;
        }
    }
}

struct helper_start {
    batch_holder* holders;
    run* r;
    bool by_input;
};

void* helper_main(void* argument)
{
    const auto* start = static_cast<const helper_start*>(argument);
    if (start->by_input) {
        work_by_input(start->holders, *start->r, 1);
    } else {
        work_by_batch(start->holders[1], *start->r, 1, 2);
    }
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
    struct stat status[2]{};
    r.inputs[0] = describe_input(source_fd, geometry, status[0]);
    r.inputs[1] = describe_input(distorted_fd, geometry, status[1]);
    r.one_stream = !r.inputs[0].mapped && !r.inputs[1].mapped && status[0].st_ino != 0 &&
                   status[0].st_dev == status[1].st_dev && status[0].st_ino == status[1].st_ino;
    r.geometry = geometry;
    const bool both_mapped = r.inputs[0].mapped && r.inputs[1].mapped;
    r.batch_frames =
        std::clamp((both_mapped ? mapped_batch_bytes : stream_batch_bytes) / geometry.frame_size,
                   std::int64_t{1}, batch_max_frames);
    if (r.one_stream) {
        r.batch_frames = 1;
    } else if (both_mapped) {
        // Short inputs still split over both workers.
        r.batch_frames =
            std::min(r.batch_frames,
                     std::max<std::int64_t>(
                         1, std::min(r.inputs[0].whole_frames, r.inputs[1].whole_frames) / 2));
    }

    batch_holder holders[2];
    holders[1].batch = 1;
    holders[1].first_frame = r.batch_frames;
    if (!allocate_holder(holders[0], r)) {
        return measure_status::out_of_memory;
    }
    struct sigaction bus_error {};
    struct sigaction previous_bus_error {};
    bus_error.sa_handler = on_bus_error;
    sigemptyset(&bus_error.sa_mask);
    const bool guarded = (r.inputs[0].mapped || r.inputs[1].mapped) &&
                         sigaction(SIGBUS, &bus_error, &previous_bus_error) == 0;

    // A second worker is only an aid: without memory, a thread or a way to
    // wake it, one worker takes every batch.
    const bool two_streams = !r.inputs[0].mapped && !r.inputs[1].mapped && !r.one_stream;
    helper_start start{holders, &r, two_streams};
    pthread_t helper{};
    const bool two_workers = allocate_holder(holders[1], r) &&
                             pipe2(r.stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0 &&
                             pthread_create(&helper, nullptr, helper_main, &start) == 0;
    if (two_workers && two_streams) {
        work_by_input(holders, r, 0);
    } else {
        work_by_batch(holders[0], r, 0, two_workers ? 2 : 1);
    }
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
