// SPDX-License-Identifier: BSD-2-Clause
// Compiled for armv8.2-a with the dot product, and called only where
// has_dotprod() says the CPU has it.
#include "kernels/squared_error_neon.h"

#if defined(__aarch64__)

#include "kernels/squared_error_neon_blocks.h"

namespace {

// One dot product of four squares, 4 * 255^2, per step.
uint32x4_t add_squares_dotprod(uint32x4_t lanes, uint8x16_t d)
{
    return vdotq_u32(lanes, d, d);
}

}  // namespace

std::uint64_t contiguous_dotprod(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    return contiguous_blocks<add_squares_dotprod>(a, b, length);
}

std::uint64_t odd_bytes_dotprod(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    return odd_bytes_blocks<add_squares_dotprod>(a, b, pairs);
}

#endif
