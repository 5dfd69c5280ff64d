// SPDX-License-Identifier: BSD-2-Clause
// The least work of reading by maps: map both files whole, sum squared
// differences of the compared range of each frame with the library's fastest
// kernel, split frames over two threads.
// mapped_baseline W H SRC DST [planar|multiplex|planes|planes16] (4:2:0
// frames); prints the same result line as psnr of the planar and multiplex
// plans.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "least_work.h"
#include "kernels/squared_error_kernels.h"

namespace {

const std::uint8_t* map_file(const char* path, std::size_t& size)
{
    const int fd = open_input(path, size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror(path);
        std::exit(1);
    }
    close(fd);
    return static_cast<const std::uint8_t*>(map);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs("usage: mapped_baseline W H SRC DST [planar|multiplex|planes|planes16]\n", stderr);
        return 1;
    }
    const least_work_frames plan = frames_of(argv[1], argv[2], argc > 5 ? argv[5] : "planar");
    const std::size_t frame = plan.frame;
    const squared_error_kernel& kernel = best_squared_error_kernel();
    std::size_t source_size = 0;
    std::size_t distorted_size = 0;
    const std::uint8_t* source = map_file(argv[3], source_size);
    const std::uint8_t* distorted = map_file(argv[4], distorted_size);
    const std::size_t frames = std::min(source_size, distorted_size) / frame;
    print_mean_of_two_threads(frames, static_cast<std::int32_t>(plan.luma),
                              [&](std::size_t first, std::vector<std::uint64_t>& sse) {
        for (std::size_t f = first; f < frames; f += 2) {
            const std::uint8_t* a = source + f * frame;
            const std::uint8_t* b = distorted + f * frame;
            sse[f] = least_work_sse(kernel, plan, a, b, plan.compared);
        }
    });
    return 0;
}
