// SPDX-License-Identifier: BSD-2-Clause
#include "reading_plan.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pieces of this size stay in the caches between reading and comparing; on
// 1080p, 64, 128 and 256 KiB measured alike.
constexpr std::size_t piece_bytes = std::size_t{128} << 10;
// Small frames are held in about this much per stream, so that one read
// brings many of them.
constexpr std::size_t small_frames_ring_bytes = std::size_t{1} << 20;
constexpr std::int64_t most_batch_frames = 16384;
// Fewer, larger pipe transfers: the most an unprivileged process may ask for.
// Only Linux lets a pipe's buffer be sized (PSNR_POSIX_ONLY builds as if not).
void grow_pipe_buffer([[maybe_unused]] int fd)
{
#if defined(F_SETPIPE_SZ) && !defined(PSNR_POSIX_ONLY)
    constexpr int pipe_bytes = 1 << 20;
    (void)fcntl(fd, F_SETPIPE_SZ, pipe_bytes);
#endif
}

input_plan describe_input(int fd, const frame_geometry& geometry, struct stat& status)
{
    input_plan input{fd, input_kind::stream, 0, 0};
    if (fstat(fd, &status) != 0) {
        return input;
    }
    const off_t start = lseek(fd, 0, SEEK_CUR);
    if (S_ISREG(status.st_mode) && status.st_size > 0 && start >= 0) {
        input.kind = input_kind::positioned;
        input.start = start;
        input.whole_frames =
            std::max<std::int64_t>(0, status.st_size - start) / geometry.frame_size;
    } else if (S_ISFIFO(status.st_mode)) {
        grow_pipe_buffer(fd);
    }
    return input;
}

}  // namespace

reading_plan make_reading_plan(int source_fd, int distorted_fd, const frame_geometry& geometry)
{
    reading_plan plan{};
    plan.geometry = geometry;
    struct stat status[2]{};
    plan.inputs[0] = describe_input(source_fd, geometry, status[0]);
    plan.inputs[1] = describe_input(distorted_fd, geometry, status[1]);
    plan.one_stream = plan.inputs[0].kind == input_kind::stream &&
                      plan.inputs[1].kind == input_kind::stream && status[0].st_ino != 0 &&
                      status[0].st_dev == status[1].st_dev && status[0].st_ino == status[1].st_ino;
    plan.workers = 2;
    plan.piece_bytes = piece_bytes;
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    plan.batch_frames =
        frame_bytes * 2 <= piece_bytes
            ? std::min<std::int64_t>(most_batch_frames,
                                     static_cast<std::int64_t>(piece_bytes / frame_bytes))
            : 1;
    // A whole number of frames, and of frame pairs for one stream, so that no
    // frame wraps around the ring; at least two frames, so that one can be
    // read while the other is compared.
    const std::size_t unit = plan.one_stream ? 2 * frame_bytes : frame_bytes;
    const std::size_t least_units = plan.one_stream ? 1 : 2;
    plan.ring_bytes = unit * std::max(least_units, small_frames_ring_bytes / unit);
    return plan;
}

std::int64_t stream_offset(const reading_plan& plan, int side, std::int64_t frame,
                           std::int64_t offset)
{
    const std::int64_t index = plan.one_stream ? 2 * frame + side : frame;
    return index * plan.geometry.frame_size + offset;
}
