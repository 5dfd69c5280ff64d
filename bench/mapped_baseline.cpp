// SPDX-License-Identifier: BSD-2-Clause
// The least work of reading by maps: map both files whole, sum squared
// differences of the compared range of each frame with the library's fastest
// kernel, split frames over two threads.
// mapped_baseline W H SRC DST [planar|multiplex] (4:2:0 frames); prints the
// same result line as psnr.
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
        std::fputs("usage: mapped_baseline W H SRC DST [planar|multiplex]\n", stderr);
        return 1;
    }
    const std::size_t luma = std::strtoul(argv[1], nullptr, 10) * std::strtoul(argv[2], nullptr, 10);
    const std::size_t frame = luma * 3 / 2;
    const bool interleaved = argc > 5 && std::strcmp(argv[5], "multiplex") == 0;
    const std::size_t compared = interleaved ? frame & ~std::size_t{1} : luma;
    const squared_error_kernel& kernel = best_squared_error_kernel();
    std::size_t source_size = 0;
    std::size_t distorted_size = 0;
    const std::uint8_t* source = map_file(argv[3], source_size);
    const std::uint8_t* distorted = map_file(argv[4], distorted_size);
    const std::size_t frames = std::min(source_size, distorted_size) / frame;
    print_mean_of_two_threads(frames, static_cast<std::int32_t>(luma),
                              [&](std::size_t first, std::vector<std::uint64_t>& sse) {
        for (std::size_t f = first; f < frames; f += 2) {
            const std::uint8_t* a = source + f * frame;
            const std::uint8_t* b = distorted + f * frame;
            sse[f] = interleaved ? kernel.odd_bytes(a, b, compared / 2) : kernel.contiguous(a, b, compared);
        }
    });
    return 0;
}
