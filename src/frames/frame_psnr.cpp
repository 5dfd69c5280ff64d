// SPDX-License-Identifier: BSD-2-Clause
#include "frames/frame_psnr.h"

#include <cmath>

#include "kernels/squared_error_kernels.h"

std::uint64_t range_sse(const std::uint8_t* source, const std::uint8_t* distorted,
                        std::size_t length, const frame_geometry& geometry)
{
    // Planar plans compare every byte from the first; interleaved plans the
    // odd ones.
    const squared_error_kernel& kernel = best_squared_error_kernel();
    return geometry.sample_step == 1 ? kernel.contiguous(source, distorted, length)
                                     : kernel.odd_bytes(source, distorted, length / 2);
}

std::uint64_t frame_sse(std::span<const std::uint8_t> source,
                        std::span<const std::uint8_t> distorted, const frame_geometry& geometry)
{
    // Each term is at most 255^2 and a frame holds under 2^31 samples, so the
    // sum stays below 255^2 * 2^31 < 2^47: exact in 64 bits and in a double.
    return range_sse(source.data(), distorted.data(), compared_bytes(geometry), geometry);
}

double frame_psnr(std::uint64_t sse, std::int32_t luma_size)
{
    if (sse == 0) {
        return 0.0;
    }
    const double mse = static_cast<double>(sse) / luma_size;
    return 20.0 * std::log10(255.0 / std::sqrt(mse));
}
