// SPDX-License-Identifier: BSD-2-Clause
// What the aarch64 kernels share: blocks of 16 compared bytes summed into
// 32-bit lanes, each kernel with its own way of adding squares, and the
// tail left to the reference. Its functions are static, so that the copy
// compiled for the dot-product extension is never called in place of the
// plain NEON one.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernels/squared_error_reference.h"

// Each 32-bit lane gains at most 4 * 255^2 = 260100 per step (two
// pairwise-added squares per half, or one dot product of four squares), and
// 16384 steps * 260100 = 4261478400 < 2^32, so lanes are flushed to 64 bits
// after at most that many steps.
static constexpr std::size_t neon_steps_per_flush = 16384;

// The absolute differences of 16 compared bytes: contiguous, or the odd
// bytes of 32.
static inline uint8x16_t contiguous_differences(const std::uint8_t* a, const std::uint8_t* b)
{
    return vabdq_u8(vld1q_u8(a), vld1q_u8(b));
}

static inline uint8x16_t odd_differences(const std::uint8_t* a, const std::uint8_t* b)
{
    return vabdq_u8(vld2q_u8(a).val[1], vld2q_u8(b).val[1]);
}

// Sums the squares of `count` blocks, `stride` bytes apart, into two
// accumulators so that neighbouring blocks do not wait on each other's
// additions.
template <uint8x16_t (*differences)(const std::uint8_t*, const std::uint8_t*),
          uint32x4_t (*add_squares)(uint32x4_t, uint8x16_t)>
static inline std::uint64_t sum_blocks(const std::uint8_t* a, const std::uint8_t* b,
                                       std::size_t count, std::size_t stride)
{
    std::uint64_t total = 0;
    std::size_t done = 0;
    while (count - done >= 2) {
        const std::size_t pairs = (count - done) / 2;
        const std::size_t steps = pairs < neon_steps_per_flush ? pairs : neon_steps_per_flush;
        uint32x4_t first = vdupq_n_u32(0);
        uint32x4_t second = vdupq_n_u32(0);
        for (std::size_t s = 0; s < steps; ++s, done += 2) {
            first = add_squares(first, differences(a + done * stride, b + done * stride));
            second =
                add_squares(second, differences(a + (done + 1) * stride, b + (done + 1) * stride));
        }
        total += vaddlvq_u32(first) + vaddlvq_u32(second);
    }
    if (done < count) {
        const uint8x16_t last = differences(a + done * stride, b + done * stride);
        total += vaddlvq_u32(add_squares(vdupq_n_u32(0), last));
    }
    return total;
}

template <uint32x4_t (*add_squares)(uint32x4_t, uint8x16_t)>
static inline std::uint64_t contiguous_blocks(const std::uint8_t* a, const std::uint8_t* b,
                                              std::size_t length)
{
    const std::size_t blocks = length / 16;
    return sum_blocks<contiguous_differences, add_squares>(a, b, blocks, 16) +
           contiguous_reference(a + 16 * blocks, b + 16 * blocks, length - 16 * blocks);
}

template <uint32x4_t (*add_squares)(uint32x4_t, uint8x16_t)>
static inline std::uint64_t odd_bytes_blocks(const std::uint8_t* a, const std::uint8_t* b,
                                             std::size_t pairs)
{
    const std::size_t blocks = pairs / 16;
    return sum_blocks<odd_differences, add_squares>(a, b, blocks, 32) +
           odd_bytes_reference(a + 32 * blocks, b + 32 * blocks, pairs - 16 * blocks);
}

#endif
