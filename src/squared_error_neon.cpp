// SPDX-License-Identifier: BSD-2-Clause
#include "squared_error_neon.h"

#if defined(__aarch64__)

#include "squared_error_kernels.h"
#include "squared_error_neon_blocks.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// 2 * 255^2 per pairwise add, two adds per step.
uint32x4_t add_squares(uint32x4_t lanes, uint8x16_t d)
{
    // Each square of a byte difference is at most 255^2 = 65025 and fits 16 bits. vpadalq_u16 adds
    // neighbouring squares into the 32-bit lanes, so each lane gains at most 260100 per call.
    const uint8x8_t low = vget_low_u8(d);
    lanes = vpadalq_u16(lanes, vmull_u8(low, low));
    return vpadalq_u16(lanes, vmull_high_u8(d, d));
}

}  // namespace

std::uint64_t contiguous_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    // Whole 16-byte blocks go to sum_blocks and the rest goes to the reference: a length of 100
    // gives 6 blocks of 96 bytes and 4 bytes left over.
    const std::size_t blocks = length / 16;
    return sum_blocks<contiguous_differences, add_squares>(a, b, blocks, 16) +
           contiguous_reference(a + 16 * blocks, b + 16 * blocks, length - 16 * blocks);
}

std::uint64_t odd_bytes_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    const std::size_t blocks = pairs / 16;
    return sum_blocks<odd_differences, add_squares>(a, b, blocks, 32) +
           odd_bytes_reference(a + 32 * blocks, b + 32 * blocks, pairs - 16 * blocks);
}

bool has_dotprod()
{
#if defined(__linux__) && defined(HWCAP_ASIMDDP)
    // Linux reports the dot-product extension in AT_HWCAP; on other systems it is taken as absent.
    return (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0;
#else
    return false;
#endif
}

#endif
