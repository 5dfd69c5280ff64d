#include "psnr_measurement.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sse_kernels.h"

namespace {

// Frames are handed out in batches of about this many bytes; two batches per
// input are in flight at once, which bounds the memory a stream input needs.
constexpr std::int64_t batch_bytes = std::int64_t{4} << 20;
constexpr std::int64_t batch_max_frames = 65536;
// Regular files are read by position in pieces this small, which stay in the
// first-level caches between reading and comparing (measured faster than
// 8, 16, 128 or 512 KiB on 1080p). Even, so odd positions stay odd.
constexpr std::size_t piece_bytes = std::size_t{32} << 10;

enum class read_outcome { whole, incomplete, failed };

// How one input is read. A regular file of known size is read by position,
// only the compared range of each frame; anything else (a pipe, a FIFO, a
// device, or a file that reports no size) is read forward in whole frames.
struct sequence_input {
    int fd;
    bool positioned;
    std::int64_t start;         // offset of the first frame, positioned only
    std::int64_t whole_frames;  // positioned only
};

sequence_input describe_input(int fd, const frame_geometry& geometry)
{
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const off_t start = lseek(fd, 0, SEEK_CUR);
        if (start >= 0 && start <= status.st_size) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            return {fd, true, start, (status.st_size - start) / geometry.frame_size};
        }
    }
    return {fd, false, 0, 0};
}

// Fills the buffer from the descriptor's position, or from the given offset
// when it is not negative; a short count at the end is not whole.
read_outcome read_whole(int fd, std::uint8_t* into, std::size_t length, std::int64_t offset = -1)
{
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t got =
            offset < 0 ? read(fd, into + filled, length - filled)
                       : pread(fd, into + filled, length - filled,
                               static_cast<off_t>(offset + static_cast<std::int64_t>(filled)));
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
    std::unique_ptr<std::uint8_t[]> pieces[2];  // positioned inputs: one piece
    std::unique_ptr<double[]> frame_psnr_values;
    std::int64_t first_frame = 0;
    std::int64_t frames_taken = 0;
    bool batch_full = false;
    measure_status status = measure_status::ok;
};

// Batches are fetched in order, compared by whichever worker holds them, and
// their frame values added in frame order, so the sum is the sequential one.
struct run {
    sequence_input inputs[2];
    frame_geometry geometry;
    std::int64_t batch_frames;
    std::mutex lock;
    std::condition_variable turn_changed;
    std::int64_t fetch_turn = 0;
    std::int64_t combine_turn = 0;
    bool fetching_stopped = false;
    bool ended = false;  // a combined batch held the last frame pair
    std::int64_t next_frame = 0;
    std::int64_t frame_count = 0;
    double psnr_sum = 0.0;
    measure_status status = measure_status::ok;
};

bool allocate_worker(worker& w, const run& r)
{
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    const auto count = static_cast<std::size_t>(r.batch_frames);
    for (int side = 0; side < 2; ++side) {
        if (r.inputs[side].positioned) {
            w.pieces[side].reset(new (std::nothrow) std::uint8_t[piece_bytes]);
            if (!w.pieces[side]) {
                return false;
            }
        } else {
            w.frames[side].reset(new (std::nothrow) std::uint8_t[frame_bytes * count]);
            if (!w.frames[side]) {
                return false;
            }
        }
    }
    w.frame_psnr_values.reset(new (std::nothrow) double[count]);
    return static_cast<bool>(w.frame_psnr_values);
}

// Takes the next batch: stream inputs are read frame by frame, source before
// distorted, so two names for one pipe still alternate as they should.
void fetch_batch(worker& w, run& r)
{
    const auto frame_bytes = static_cast<std::size_t>(r.geometry.frame_size);
    const measure_status errors[2] = {measure_status::source_read_error,
                                      measure_status::distorted_read_error};
    w.first_frame = r.next_frame;
    w.frames_taken = 0;
    w.status = measure_status::ok;
    bool ended = false;
    while (!ended && w.frames_taken < r.batch_frames) {
        for (int side = 0; side < 2 && !ended; ++side) {
            const sequence_input& input = r.inputs[side];
            const std::int64_t frame = w.first_frame + w.frames_taken;
            const read_outcome outcome =
                input.positioned
                    ? (frame < input.whole_frames ? read_outcome::whole : read_outcome::incomplete)
                    : read_whole(input.fd,
                                 w.frames[side].get() + static_cast<std::size_t>(w.frames_taken) * frame_bytes,
                                 frame_bytes);
            if (outcome != read_outcome::whole) {
                ended = true;
                if (outcome == read_outcome::failed) {
                    w.status = errors[side];
                }
            }
        }
        if (!ended) {
            ++w.frames_taken;
        }
    }
    w.batch_full = !ended;
    r.next_frame += w.frames_taken;
}

// Compares the batch's frame pairs; a positioned read that comes up short
// ends the batch there, as the end of the input would.
void compare_batch(worker& w, const run& r)
{
    const frame_geometry& geometry = r.geometry;
    const std::size_t length = compared_bytes(geometry);
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    const measure_status errors[2] = {measure_status::source_read_error,
                                      measure_status::distorted_read_error};
    for (std::int64_t i = 0; i < w.frames_taken; ++i) {
        std::uint64_t sse = 0;
        for (std::size_t offset = 0; offset < length; offset += piece_bytes) {
            const std::size_t piece = std::min(piece_bytes, length - offset);
            const std::uint8_t* bytes[2] = {};
            for (int side = 0; side < 2; ++side) {
                const sequence_input& input = r.inputs[side];
                if (!input.positioned) {
                    bytes[side] = w.frames[side].get() + static_cast<std::size_t>(i) * frame_bytes + offset;
                    continue;
                }
                const std::int64_t at = input.start + (w.first_frame + i) * geometry.frame_size +
                                        static_cast<std::int64_t>(offset);
                const read_outcome outcome = read_whole(input.fd, w.pieces[side].get(), piece, at);
                if (outcome != read_outcome::whole) {
                    w.frames_taken = i;
                    w.batch_full = false;
                    if (outcome == read_outcome::failed) {
                        w.status = errors[side];
                    }
                    return;
                }
                bytes[side] = w.pieces[side].get();
            }
            sse += sse_of_bytes(bytes[0], bytes[1], piece, geometry);
        }
        w.frame_psnr_values[i] = frame_psnr(sse, geometry.luma_size);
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
        r.fetching_stopped = true;
    }
}

void work(worker& w, run& r, std::int64_t first_batch, std::int64_t stride)
{
    for (std::int64_t batch = first_batch;; batch += stride) {
        std::unique_lock<std::mutex> hold(r.lock);
        r.turn_changed.wait(hold, [&] { return r.fetch_turn == batch; });
        if (r.fetching_stopped) {
            r.fetch_turn = batch + 1;
            r.turn_changed.notify_all();
            return;
        }
        hold.unlock();
        fetch_batch(w, r);
        hold.lock();
        r.fetching_stopped = r.fetching_stopped || !w.batch_full;
        r.fetch_turn = batch + 1;
        r.turn_changed.notify_all();
        hold.unlock();

        compare_batch(w, r);

        hold.lock();
        r.turn_changed.wait(hold, [&] { return r.combine_turn == batch; });
        combine_batch(w, r);
        r.combine_turn = batch + 1;
        r.turn_changed.notify_all();
        if (r.fetching_stopped) {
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
    r.inputs[0] = describe_input(source_fd, geometry);
    r.inputs[1] = describe_input(distorted_fd, geometry);
    r.geometry = geometry;
    r.batch_frames = std::clamp(batch_bytes / geometry.frame_size, std::int64_t{1}, batch_max_frames);
    if (r.inputs[0].positioned && r.inputs[1].positioned) {
        r.batch_frames = std::min(r.batch_frames,
                                  std::max<std::int64_t>(1, std::min(r.inputs[0].whole_frames,
                                                                     r.inputs[1].whole_frames)));
    }

    worker workers[2];
    if (!allocate_worker(workers[0], r)) {
        return measure_status::out_of_memory;
    }
    // A second worker is only an aid: without memory or a thread for it, one
    // worker takes every batch.
    helper_start start{&workers[1], &r};
    pthread_t helper{};
    const bool two_workers =
        allocate_worker(workers[1], r) && pthread_create(&helper, nullptr, helper_main, &start) == 0;
    work(workers[0], r, 0, two_workers ? 2 : 1);
    if (two_workers) {
        pthread_join(helper, nullptr);
    }

    if (r.status != measure_status::ok) {
        return r.status;
    }
    average_psnr = r.frame_count > 0 ? r.psnr_sum / static_cast<double>(r.frame_count) : 0.0;
    return measure_status::ok;
}
