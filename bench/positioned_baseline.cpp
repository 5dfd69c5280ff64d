// SPDX-License-Identifier: BSD-2-Clause
// The least work of reading by position: two threads take frames in turn,
// pread the compared range of each frame of both files in pieces, and sum
// squared differences with the library's fastest kernel while the piece is
// still in the caches. Readahead is off and the compared ranges of the next
// frames are asked for ahead, so that a cold run reads only compared bytes.
// positioned_baseline W H SRC DST [planar|multiplex|planes|planes16]
// [PIECE_KIB] [advise|plain] (4:2:0 frames); prints the same result line as
// psnr of the planar and multiplex plans.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "least_work.h"
#include "kernels/squared_error_kernels.h"

namespace {

constexpr std::size_t frames_ahead = 4;

void read_exactly(int fd, std::uint8_t* into, std::size_t length, std::size_t offset)
{
    while (length > 0) {
        const ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
        if (got <= 0) {
            std::perror("pread");
            std::exit(1);
        }
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += static_cast<std::size_t>(got);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: positioned_baseline W H SRC DST [planar|multiplex|planes|planes16] "
                   "[PIECE_KIB] [advise|plain]\n",
                   stderr);
        return 1;
    }
    const least_work_frames plan = frames_of(argv[1], argv[2], argc > 5 ? argv[5] : "planar");
    const std::size_t frame = plan.frame;
    const std::size_t compared = plan.compared;
    const std::size_t piece = (argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 128) << 10;
    const bool advise = argc <= 7 || std::strcmp(argv[7], "plain") != 0;
    std::size_t sizes[2] = {};
    const int fds[2] = {open_input(argv[3], sizes[0]), open_input(argv[4], sizes[1])};
    const std::size_t frames = std::min(sizes[0], sizes[1]) / frame;
    const squared_error_kernel& kernel = best_squared_error_kernel();
    if (advise) {
        for (const int fd : fds) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
        }
    }
    print_mean_of_two_threads(frames, static_cast<std::int32_t>(plan.luma),
                              [&](std::size_t first, std::vector<std::uint64_t>& sse) {
        std::vector<std::uint8_t> a(piece);
        std::vector<std::uint8_t> b(piece);
        for (std::size_t f = first; f < frames; f += 2) {
            if (advise && f + frames_ahead < frames) {
                for (const int fd : fds) {
                    posix_fadvise(fd, static_cast<off_t>((f + frames_ahead) * frame),
                                  static_cast<off_t>(compared), POSIX_FADV_WILLNEED);
                }
            }
            sse[f] = 0;
            for (std::size_t at = 0; at < compared; at += piece) {
                const std::size_t length = std::min(piece, compared - at);
                read_exactly(fds[0], a.data(), length, f * frame + at);
                read_exactly(fds[1], b.data(), length, f * frame + at);
                sse[f] += least_work_sse(kernel, plan, a.data(), b.data(), length);
            }
        }
    });
    return 0;
}
