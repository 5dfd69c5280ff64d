#include "psnr_measurement.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

namespace {

enum class read_outcome { whole, incomplete, failed };

// Reads one whole frame; a short count at end of input is not a frame.
read_outcome read_frame(int fd, std::span<std::uint8_t> frame)
{
    std::size_t filled = 0;
    while (filled < frame.size()) {
        const ssize_t got = read(fd, frame.data() + filled, frame.size() - filled);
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

}  // namespace

std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry)
{
    // Each term is at most 255^2 and a frame holds under 2^31 samples, so the
    // sum stays below 2^47.
    std::uint64_t sum = 0;
    for (std::int32_t k = geometry.sample_first; k < geometry.sample_end; k += geometry.sample_step) {
        const int difference = int{source[static_cast<std::size_t>(k)]} -
                               int{distorted[static_cast<std::size_t>(k)]};
        sum += static_cast<std::uint64_t>(difference * difference);
    }
    return sum;
}

double frame_psnr(std::uint64_t sse, std::int32_t luma_size)
{
    if (sse == 0) {
        return 0.0;
    }
    // The sum is below 2^53, so the conversion to double is exact.
    const double mse = static_cast<double>(sse) / luma_size;
    return 20.0 * std::log10(255.0 / std::sqrt(mse));
}

measure_status measure_sequences(int source_fd, int distorted_fd, const frame_geometry& geometry,
                                 double& average_psnr)
{
    const auto frame_bytes = static_cast<std::size_t>(geometry.frame_size);
    std::unique_ptr<std::uint8_t[]> source(new (std::nothrow) std::uint8_t[frame_bytes]);
    std::unique_ptr<std::uint8_t[]> distorted(new (std::nothrow) std::uint8_t[frame_bytes]);
    if (!source || !distorted) {
        return measure_status::out_of_memory;
    }
    const std::span<std::uint8_t> source_frame(source.get(), frame_bytes);
    const std::span<std::uint8_t> distorted_frame(distorted.get(), frame_bytes);

    std::int64_t frame_count = 0;
    double psnr_sum = 0.0;
    for (;;) {
        const read_outcome source_read = read_frame(source_fd, source_frame);
        if (source_read == read_outcome::failed) {
            return measure_status::source_read_error;
        }
        if (source_read == read_outcome::incomplete) {
            break;
        }
        const read_outcome distorted_read = read_frame(distorted_fd, distorted_frame);
        if (distorted_read == read_outcome::failed) {
            return measure_status::distorted_read_error;
        }
        if (distorted_read == read_outcome::incomplete) {
            break;
        }
        psnr_sum += frame_psnr(frame_sse(source_frame, distorted_frame, geometry), geometry.luma_size);
        ++frame_count;
    }
    average_psnr = frame_count > 0 ? psnr_sum / static_cast<double>(frame_count) : 0.0;
    return measure_status::ok;
}
