// SPDX-License-Identifier: BSD-2-Clause
#include "kernels/squared_error_neon.h"

#if defined(__aarch64__)

#include "kernels/squared_error_neon_blocks.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// 2 * 255^2 per pairwise add, two adds per step.
uint32x4_t add_squares(uint32x4_t lanes, uint8x16_t d)
{
    const uint8x8_t low = vget_low_u8(d);
    lanes = vpadalq_u16(lanes, vmull_u8(low, low));
    return vpadalq_u16(lanes, vmull_high_u8(d, d));
}

}  // namespace

std::uint64_t contiguous_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    return contiguous_blocks<add_squares>(a, b, length);
}

std::uint64_t odd_bytes_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    return odd_bytes_blocks<add_squares>(a, b, pairs);
}

bool has_dotprod()
{
#if defined(__linux__) && defined(HWCAP_ASIMDDP)
    return (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0;
#else
    return false;
#endif
}

#endif
