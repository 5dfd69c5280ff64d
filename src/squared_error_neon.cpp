// SPDX-License-Identifier: BSD-2-Clause
#include "squared_error_neon.h"

#if defined(__aarch64__)

#include <arm_neon.h>

#include <algorithm>

#include "squared_error_kernels.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace {

// Each 32-bit lane gains at most 4 * 255^2 = 260100 per loop step (two
// pairwise-added squares per half, or one dot product of four squares), and
// 16384 steps * 260100 = 4261478400 < 2^32, so lanes are flushed to 64 bits
// after at most that many steps.
constexpr std::size_t steps_per_block = 16384;

uint32x4_t add_squares(uint32x4_t lanes, uint8x16_t d)
{
    const uint8x8_t low = vget_low_u8(d);
    lanes = vpadalq_u16(lanes, vmull_u8(low, low));
    return vpadalq_u16(lanes, vmull_high_u8(d, d));
}

__attribute__((target("arch=armv8.2-a+dotprod"))) uint32x4_t add_squares_dotprod(uint32x4_t lanes,
                                                                                 uint8x16_t d)
{
    return vdotq_u32(lanes, d, d);
}

// The absolute differences of 16 compared bytes: contiguous, or the odd
// bytes of 32.
uint8x16_t contiguous_differences(const std::uint8_t* a, const std::uint8_t* b)
{
    return vabdq_u8(vld1q_u8(a), vld1q_u8(b));
}

uint8x16_t odd_differences(const std::uint8_t* a, const std::uint8_t* b)
{
    return vabdq_u8(vld2q_u8(a).val[1], vld2q_u8(b).val[1]);
}

// Sums the squares of `count` blocks of 16 compared bytes, `stride` bytes
// apart, into two accumulators so that neighbouring blocks do not wait on
// each other's additions; inlined into each variant with its own way of
// adding squares.
template <uint8x16_t (*differences)(const std::uint8_t*, const std::uint8_t*),
          uint32x4_t (*add)(uint32x4_t, uint8x16_t)>
__attribute__((always_inline)) inline std::uint64_t sum_blocks(const std::uint8_t* a,
                                                               const std::uint8_t* b,
                                                               std::size_t count,
                                                               std::size_t stride)
{
    std::uint64_t total = 0;
    std::size_t done = 0;
    while (count - done >= 2) {
        const std::size_t steps = std::min((count - done) / 2, steps_per_block);
        uint32x4_t first = vdupq_n_u32(0);
        uint32x4_t second = vdupq_n_u32(0);
        for (std::size_t s = 0; s < steps; ++s, done += 2) {
            first = add(first, differences(a + done * stride, b + done * stride));
            second = add(second, differences(a + (done + 1) * stride, b + (done + 1) * stride));
        }
        total += vaddlvq_u32(first) + vaddlvq_u32(second);
    }
    if (done < count) {
        total +=
            vaddlvq_u32(add(vdupq_n_u32(0), differences(a + done * stride, b + done * stride)));
    }
    return total;
}

}  // namespace

std::uint64_t contiguous_neon(const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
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
    return (getauxval(AT_HWCAP) & HWCAP_ASIMDDP) != 0;
#else
    return false;
#endif
}

__attribute__((target("arch=armv8.2-a+dotprod"))) std::uint64_t contiguous_dotprod(
    const std::uint8_t* a, const std::uint8_t* b, std::size_t length)
{
    const std::size_t blocks = length / 16;
    return sum_blocks<contiguous_differences, add_squares_dotprod>(a, b, blocks, 16) +
           contiguous_reference(a + 16 * blocks, b + 16 * blocks, length - 16 * blocks);
}

__attribute__((target("arch=armv8.2-a+dotprod"))) std::uint64_t odd_bytes_dotprod(
    const std::uint8_t* a, const std::uint8_t* b, std::size_t pairs)
{
    const std::size_t blocks = pairs / 16;
    return sum_blocks<odd_differences, add_squares_dotprod>(a, b, blocks, 32) +
           odd_bytes_reference(a + 32 * blocks, b + 32 * blocks, pairs - 16 * blocks);
}

#endif
