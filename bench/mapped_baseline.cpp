// The floor psnr is measured against: map both files, sum squared luma
// differences with integer accumulators, split frames over two threads.
// mapped_baseline W H SRC DST (4:2:0 planar); prints the same result line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::uint8_t* map_file(const char* path, std::size_t& size)
{
    const int fd = open(path, O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::perror(path);
        std::exit(1);
    }
    size = static_cast<std::size_t>(status.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror(path);
        std::exit(1);
    }
    close(fd);
    return static_cast<const std::uint8_t*>(map);
}

std::uint64_t luma_sse(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n;) {
        std::uint32_t block = 0;  // 65536 * 255^2 < 2^32
        const std::size_t end = std::min(n, i + 65536);
        for (; i < end; ++i) {
            const int d = a[i] - b[i];
            block += static_cast<std::uint32_t>(d * d);
        }
        total += block;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: mapped_baseline width height source.yuv distorted.yuv\n", stderr);
        return 1;
    }
    const std::size_t luma = std::strtoul(argv[1], nullptr, 10) * std::strtoul(argv[2], nullptr, 10);
    const std::size_t frame = luma * 3 / 2;
    std::size_t source_size = 0;
    std::size_t distorted_size = 0;
    const std::uint8_t* source = map_file(argv[3], source_size);
    const std::uint8_t* distorted = map_file(argv[4], distorted_size);
    const std::size_t frames = std::min(source_size, distorted_size) / frame;
    std::vector<double> values(frames);
    auto measure = [&](std::size_t first) {
        for (std::size_t f = first; f < frames; f += 2) {
            const std::uint64_t sse = luma_sse(source + f * frame, distorted + f * frame, luma);
            values[f] = sse == 0 ? 0.0 : 20.0 * std::log10(255.0 / std::sqrt(double(sse) / luma));
        }
    };
    std::thread helper(measure, 1);
    measure(0);
    helper.join();
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    std::printf("avgerage psnr:%lf\n", frames > 0 ? sum / double(frames) : 0.0);
    return 0;
}
